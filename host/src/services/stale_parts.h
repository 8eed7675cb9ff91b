// The temporary files of writes that never finished: a write killed half way (the process killed, a crash,
// a power cut) leaves its hidden temporary file in the user's folder, and nothing else would ever remove it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

namespace lumatrope {

// A write's temporary file is named ".lumatrope-<12 lowercase hex digits>.part".
bool isTemporaryName(std::string_view name);

// Removes from `folder` (a descriptor of a folder inside a folder grant) the regular files of that name
// owned by `owner` (the program's user), with no other link, whose last change is older than `age` and that
// no running write holds: each write holds an flock on its temporary file while it runs. No link is followed
// and nothing else is touched; a file whose lock can't be taken, for any reason, is left, and one is removed
// only while its name still names the file checked.
void removeStaleParts(int folder, std::chrono::seconds age = std::chrono::hours(1), uid_t owner = ::geteuid());

}  // namespace lumatrope
