// Removing the temporary files that writes left behind.
#include "services/stale_parts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "services/fs_resolve.h"

namespace lumatrope {

bool isTemporaryName(std::string_view name) {
  constexpr std::string_view kStart = ".lumatrope-", kEnd = ".part";
  constexpr std::size_t kDigits = 12;
  if (name.size() != kStart.size() + kDigits + kEnd.size()) return false;
  if (name.substr(0, kStart.size()) != kStart || name.substr(name.size() - kEnd.size()) != kEnd) return false;
  for (const char c : name.substr(kStart.size(), kDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void removeStaleParts(int folder, std::chrono::seconds age, uid_t owner) {
  // A listing of its own, so a caller's listing of the same folder keeps its place.
  UniqueFd own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = own ? ::fdopendir(own.get()) : nullptr;
  if (!dir) return;
  own.release();
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(dir, ::closedir);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (isTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  const std::time_t before = std::time(nullptr) - static_cast<std::time_t>(age.count());
  for (const auto& name : names) {
    struct stat seen {};
    // Anything but a regular file is left unopened: opening a device can have effects of its own.
    if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)) continue;
    UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    // Another user's file, or a second name of a file that may lie outside the grant: not a write's own.
    if (status.st_uid != owner || status.st_nlink != 1 || status.st_mtime >= before) continue;
    // Held by a write under way, here or in another instance.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat now {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != status.st_dev ||
        now.st_ino != status.st_ino) {
      continue;
    }
    ::unlinkat(folder, name.c_str(), 0);
  }
}

}  // namespace lumatrope
