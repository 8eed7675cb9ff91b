// Removing what earlier updates left behind. A folder or copy is removed only under its own flock, taken
// without waiting, so one that an instance holds is left; and its owner takes the same flock without
// waiting before it uses it, so a folder or copy the clean-up took first is given up by its owner, never
// shared.
#include "updates/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "updates/error.h"
#include "updates/installer.h"

namespace lumatrope::updates {
namespace fs = std::filesystem;
namespace {

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

std::vector<std::string> namesIn(int folder) {
  std::vector<std::string> names;
  const int fd = ::dup(folder);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool ownedBy(int fd, mode_t type) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == type && info.st_uid == ::geteuid();
}

// The entry `name` of `folder` is still the open file `fd`.
bool stillNames(int folder, const std::string& name, int fd) {
  struct stat named {};
  struct stat opened {};
  return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void removeFolderIfStale(int parent, const std::string& name) {
  const Descriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd < 0 || !ownedBy(folder.fd, S_IFDIR) || !stillNames(parent, name, folder.fd)) return;
  // Made here when missing: a folder its owner has only just made holds no lock yet, and the owner then
  // finds this one taken and makes another folder.
  const Descriptor lock(::openat(folder.fd, kFolderLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (lock.fd < 0 || !ownedBy(lock.fd, S_IFREG) || !tryLock(lock.fd)) return;
  for (const std::string& entry : namesIn(folder.fd)) {
    if (entry == kFolderLock) continue;
    if (::unlinkat(folder.fd, entry.c_str(), 0) != 0 && errno == EISDIR) {
      // Nothing but files is made in it; a folder found there is left alone with it.
      return;
    }
  }
  // Last, the lock: an owner that opens the name after this makes a new lock of its own, and the folder is
  // then not empty and stays.
  ::unlinkat(folder.fd, kFolderLock, 0);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

void removeCopyIfStale(int parent, const std::string& name) {
  const Descriptor copy(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (copy.fd < 0 || !ownedBy(copy.fd, S_IFREG) || !tryLock(copy.fd)) return;
  if (stillNames(parent, name, copy.fd)) ::unlinkat(parent, name.c_str(), 0);
}

}  // namespace

std::string copyTemplate(const fs::path& program) {
  std::string name = ".";
  name += program.filename().string();
  name += ".update-XXXXXX";
  return name;
}

bool tryLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void removeStaleLeftovers(const fs::path& temporaryFolder, const fs::path& program) {
  if (const Descriptor tmp(::open(temporaryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); tmp.fd >= 0) {
    for (const std::string& name : namesIn(tmp.fd)) {
      if (name.size() > kFolderPrefix.size() && name.compare(0, kFolderPrefix.size(), kFolderPrefix) == 0) {
        removeFolderIfStale(tmp.fd, name);
      }
    }
  }
  const std::string copy = copyTemplate(program);
  const std::string prefix = copy.substr(0, copy.size() - 6);
  if (const Descriptor beside(::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      beside.fd >= 0) {
    for (const std::string& name : namesIn(beside.fd)) {
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
        removeCopyIfStale(beside.fd, name);
    }
  }
}

void removeStaleLeftoversOfThisProgram() {
  fs::path program;
  try {
    program = ProgramImage::current().path;
  } catch (const UpdaterError&) {
    // Without the program's own file there is no copy beside it to find; the folders are still looked at.
  }
  removeStaleLeftovers(temporaryFolder(), program);
}

}  // namespace lumatrope::updates
