// Paths of the page resolved beneath the granted folders by descriptors, and the file operations that act on
// what was resolved: once a path has passed, no text of it reaches the system again, so a link swapped in
// meanwhile can't lead outside the grants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "args.h"
#include "services/scopes.h"

namespace lumatrope {

// The largest file a read answers with: 256 MiB. Library files are wavetables, and the largest table the
// program makes, 1,024 frames of 4,096 32-bit samples, is a 16 MiB file; sixteen times that leaves room for
// any table a person keeps, in any format.
inline constexpr std::uint64_t kMaxReadBytes = 256ull * 1024 * 1024;

// One owned file descriptor, closed with its owner. Movable, not copyable.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor over; the owner holds none after.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A file operation that failed on a path the grants allow; what() is the text the page gets
// ("failed to read <path>: …").
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The page's path as an error text shows it: cut as every argument is.
std::string shownPath(std::string_view path);

// A regular file opened for reading, no larger than kMaxReadBytes when it was opened.
struct ReadableFile {
  UniqueFd fd;
  std::uint64_t size = 0;
  std::string shown;  // the page's path, cut, for messages
};

// Opens the file the argument `key` names, following links only as the grants allow.
// Throws ArgumentError for a path that is refused (not absolute, a NUL, outside the grants) and FileError when
// it can't be opened, is no regular file (checked before it is opened, as opening a device can have effects)
// or is larger than kMaxReadBytes.
ReadableFile openFileForReading(const Scopes& scopes, const Args& args, std::string_view key);

// Every byte of an opened file, also what it grew by since it was opened, within kMaxReadBytes.
// Throws FileError.
std::string readWholeFile(const ReadableFile& file);

// Where a write to a path goes: the folder holding the file (or, through a link, the file the link leads to)
// and the file's name in it.
struct WriteTarget {
  UniqueFd folder;
  std::string name;
  std::string shown;           // the page's path, cut, for messages
  bool folderInGrant = false;  // the folder lies inside a granted folder
};

// Resolves the argument `key` for writing a file; the file need not exist, its folder must. Throws
// ArgumentError as openFileForReading does and FileError when the path names a folder or its folder is missing.
WriteTarget resolveForWriting(const Scopes& scopes, const Args& args, std::string_view key);

// A file's new content, written into a temporary file in the target's own folder and put in the target's
// place by one rename when committed, so a write that fails partway leaves the old file whole. Dropped
// uncommitted, the temporary file is removed. Throws FileError ("failed to write <path>: …").
class AtomicWrite {
 public:
  // Borrowing `target`, which must outlive the write, or owning it (a write that spans several calls).
  explicit AtomicWrite(const WriteTarget& target);
  explicit AtomicWrite(WriteTarget&& target);
  AtomicWrite(const AtomicWrite&) = delete;
  AtomicWrite& operator=(const AtomicWrite&) = delete;
  ~AtomicWrite();

  void append(const void* bytes, std::size_t size);
  void commit();

 private:
  void start();
  [[noreturn]] void fail(int error);

  std::optional<WriteTarget> owned_;
  const WriteTarget& target_;
  UniqueFd file_;
  std::string temporary_;
  bool done_ = false;
};

// The whole content at once.
void writeAtomically(const WriteTarget& target, const void* bytes, std::size_t size);

}  // namespace lumatrope
