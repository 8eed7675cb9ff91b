// What an update leaves behind when the program ends in the middle of it (a crash, a power cut, a kill): its
// private download folders and the unfinished copy beside the program. While in use each is held by its
// owner with an flock, a download folder on the file `kFolderLock` inside it and a copy on itself, so one
// instance's clean-up never takes what another instance is still using.
#pragma once

#include <filesystem>
#include <string_view>

namespace lumatrope::updates {

inline constexpr std::string_view kFolderPrefix = "lumatrope-update-";
inline constexpr const char* kFolderLock = "lock";

// The name of the copy of an update written beside `program` before it takes the program's place, as a
// mkstemp template: ".<program's name>.update-XXXXXX".
std::string copyTemplate(const std::filesystem::path& program);

// Takes the flock of the open file `fd` without waiting; false when another holds it.
bool tryLock(int fd);

// Removes this user's `lumatrope-update-*` folders in `temporaryFolder`, and this user's copies beside
// `program`, that no running instance holds. Follows no link, touches nothing else, and reports nothing:
// what can't be removed now is tried again at the next start.
void removeStaleLeftovers(const std::filesystem::path& temporaryFolder, const std::filesystem::path& program);

// The same for the running program in $TMPDIR (or /tmp). Blocks on the file system: call it off the main thread.
void removeStaleLeftoversOfThisProgram();

}  // namespace lumatrope::updates
