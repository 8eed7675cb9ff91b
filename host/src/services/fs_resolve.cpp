// The descriptor walk beneath the grants, and reading and atomic writing on what it resolved.
#include "services/fs_resolve.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "services/resolver.h"

namespace lumatrope {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string shownPath(std::string_view path) { return excerptText(path); }

namespace {

std::string message(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string failure(const char* action, const std::string& shown, int error) {
  return std::string("failed to ") + action + " " + shown + ": " + message(error);
}

// A count with its thousands grouped: 268435456 gives "268,435,456".
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Sizes that would read alike at one decimal are given in bytes, or the text would say a file is larger
// than itself.
std::string tooLarge(const std::string& shown, std::uint64_t bytes) {
  std::string size = megabytes(bytes), limit = megabytes(kMaxReadBytes);
  if (size == limit) {
    size = grouped(bytes) + " bytes";
    limit = grouped(kMaxReadBytes) + " bytes";
  }
  return "failed to read " + shown + ": the file is " + size + ", more than the " + limit +
         " a file read by Lumatrope can be";
}

std::optional<std::string> notAFile(const std::string& shown, mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "failed to read " + shown + ": it is a folder, not a file";
  return "failed to read " + shown + ": it is not a regular file (a named pipe, a device or a socket)";
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

ReadableFile openFileForReading(const Scopes& scopes, const Args& args, std::string_view key) {
  const std::string path = pagePath(args, key);
  const std::string shown = shownPath(path);
  // A file replaced between the walk and the open (by a link, say) is resolved again, under the same rules.
  for (int attempt = 0;; ++attempt) {
    Resolved resolved = resolveGranted(scopes, path, Resolve::Target);
    if (resolved.error) throw FileError(failure("open", shown, resolved.error));
    // A missing file has no type to tell: its zeroed status would read as "not a regular file".
    if (!resolved.exists()) throw FileError(failure("open", shown, ENOENT));
    // The type is checked before opening, since opening a device can have effects of its own, and again on
    // the open file, which is what is read. Opening without blocking keeps a named pipe swapped in between
    // from holding the thread until a writer comes.
    if (auto error = notAFile(shown, resolved.status.st_mode)) throw FileError(std::move(*error));
    UniqueFd file = resolved.reopen(O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!file) {
      const int error = errno;
      if (error == ELOOP && attempt < 3) continue;
      throw FileError(failure("open", shown, error));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) throw FileError(failure("read", shown, errno));
    if (!sameFile(st, resolved.status)) {
      if (attempt < 3) continue;
      throw FileError("failed to open " + shown + ": it was replaced while it was opened");
    }
    if (auto error = notAFile(shown, st.st_mode)) throw FileError(std::move(*error));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxReadBytes) throw FileError(tooLarge(shown, size));
    // Reads block as reads of regular files do.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return {std::move(file), size, shown};
  }
}

std::string readWholeFile(const ReadableFile& file) {
  std::string bytes(static_cast<std::size_t>(file.size), '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      // Full: a small read tells whether the file grew since it was measured. Growing the buffer to find out
      // would make it half as large again, and copy it, for every file read.
      char probe[64 * 1024];
      const ssize_t more = ::read(file.fd.get(), probe, sizeof probe);
      if (more < 0 && errno == EINTR) continue;
      if (more < 0) throw FileError(failure("read", file.shown, errno));
      if (more == 0) break;
      // It grew: take the rest too, within the limit.
      if (done > kMaxReadBytes) throw FileError(tooLarge(file.shown, done));
      bytes.resize(done + std::max<std::size_t>(64 * 1024, done / 2));
      std::memcpy(bytes.data() + done, probe, static_cast<std::size_t>(more));
      done += static_cast<std::size_t>(more);
      continue;
    }
    const ssize_t n = ::read(file.fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError(failure("read", file.shown, errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > kMaxReadBytes) throw FileError(tooLarge(file.shown, done));
  bytes.resize(done);
  return bytes;
}

WriteTarget resolveForWriting(const Scopes& scopes, const Args& args, std::string_view key) {
  const std::string path = pagePath(args, key);
  const std::string shown = shownPath(path);
  Resolved resolved = resolveGranted(scopes, path, Resolve::TargetEntry);
  if (resolved.error) throw FileError(failure("write", shown, resolved.error));
  if (resolved.exists() && S_ISDIR(resolved.status.st_mode)) {
    throw FileError("failed to write " + shown + ": it is a folder, not a file");
  }
  // The file's own folder must lie inside a grant, or the file be one granted on its own: a temporary file
  // beside a granted folder would be made outside it.
  if (!resolved.folder || resolved.name.empty() || !resolved.writableHere) {
    throw forbidden(path);
  }
  return {std::move(resolved.folder), std::move(resolved.name), shown, resolved.folderInGrant};
}

AtomicWrite::AtomicWrite(WriteTarget&& target) : owned_(std::move(target)), target_(*owned_) { start(); }

AtomicWrite::AtomicWrite(const WriteTarget& target) : target_(target) { start(); }

void AtomicWrite::start() {
  const WriteTarget& target = target_;
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".lumatrope-%08x%04x.part", random(), counter++ & 0xffff);
    const int fd = ::openat(target.folder.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Held while the write runs, so no instance takes it for one left behind. Where the file system has no
      // such locks, nothing can take them, and the file is never taken for a stale one either.
      ::flock(fd, LOCK_EX | LOCK_NB);
      file_.reset(fd);
      temporary_ = name;
      return;
    }
    if (errno != EEXIST) throw FileError(failure("write", target.shown, errno));
  }
  throw FileError(failure("write", target.shown, EEXIST));
}

AtomicWrite::~AtomicWrite() {
  if (!done_ && !temporary_.empty()) ::unlinkat(target_.folder.get(), temporary_.c_str(), 0);
}

void AtomicWrite::fail(int error) {
  file_.reset();
  ::unlinkat(target_.folder.get(), temporary_.c_str(), 0);
  done_ = true;
  throw FileError(failure("write", target_.shown, error));
}

void AtomicWrite::append(const void* bytes, std::size_t size) {
  if (done_) throw FileError("failed to write " + target_.shown + ": the write has ended");
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(file_.get(), at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    at += n;
    size -= static_cast<std::size_t>(n);
  }
}

void AtomicWrite::commit() {
  if (done_) throw FileError("failed to write " + target_.shown + ": the write has ended");
  // On the disk before the rename when a file is replaced, or a crash could leave its name with none of
  // the bytes, old or new. A new file has nothing to lose.
  struct stat existing {};
  const bool replaces = ::fstatat(target_.folder.get(), target_.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (replaces && ::fsync(file_.get()) != 0) fail(errno);
  if (::close(file_.release()) != 0) fail(errno);
  if (::renameat(target_.folder.get(), temporary_.c_str(), target_.folder.get(), target_.name.c_str()) != 0) {
    fail(errno);
  }
  done_ = true;
}

void writeAtomically(const WriteTarget& target, const void* bytes, std::size_t size) {
  AtomicWrite write(target);
  write.append(bytes, size);
  write.commit();
}

}  // namespace lumatrope
