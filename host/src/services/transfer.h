// File bytes between the page and the file service, outside the JSON messages: one-use tokens, each
// holding what its file was opened as (never its path), redeemed over the program's own scheme.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumatrope {

// The largest file a read hands to the page: 256 MiB. Library files are wavetables, and the largest table
// the program makes, 1,024 frames of 4,096 32-bit samples, is a 16 MiB file; sixteen times that leaves
// room for any table a person keeps, in any format.
inline constexpr std::uint64_t kMaxReadBytes = 256ull * 1024 * 1024;

// The largest piece of a write the host takes in one request. A whole large body would be decoded by the
// web engine on the main thread before any handler sees it; a few megabytes pass in a few milliseconds.
inline constexpr std::size_t kMaxWritePiece = 4 * 1024 * 1024;

// An owned descriptor; closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A file opened for a read: a regular file within the size limit when it was opened. `given` is the
// page's path, for messages only.
struct ReadSource {
  UniqueFd file;
  std::string given;
};

// Where a write goes: the target's folder, open, and the target's name in it.
struct WriteTarget {
  UniqueFd folder;
  std::string name;
  std::string given;
};

// "failed to read <path>: the file is 300.0 MB, more than the 256.0 MB a file read by Lumatrope can be".
std::string tooLargeToRead(std::string_view given, std::uint64_t bytes);

// Reads a whole regular file from its start, within kMaxReadBytes also when it grew since it was
// opened. The bytes are malloc'ed with g_malloc, for GLib to take over.
struct ReadBytes {
  char* data = nullptr;  // owned by the caller (g_free), also when size is 0
  std::size_t size = 0;
  std::optional<std::string> error;
};
ReadBytes readWhole(const ReadSource& source);

// One write in progress: its bytes go to a new file beside the target, which replaces the target in one
// rename once every byte has come, so a write that fails partway (a full card, a page gone) leaves the old
// file whole. Used by one piece at a time (Transfers sees to that); not thread-safe itself.
class WriteTransfer {
 public:
  // Creates the new file. The error is the write's failure text.
  static std::variant<std::unique_ptr<WriteTransfer>, std::string> start(WriteTarget target, std::uint64_t size);
  ~WriteTransfer();  // an unfinished write removes its new file
  WriteTransfer(const WriteTransfer&) = delete;
  WriteTransfer& operator=(const WriteTransfer&) = delete;

  std::uint64_t size() const { return size_; }
  std::uint64_t received() const { return received_; }
  // Appends bytes; more than the announced size fails.
  std::optional<std::string> append(const char* data, std::size_t length);
  // With every byte received: flushes the new file to the disk and renames it over the target.
  std::optional<std::string> finish();

 private:
  WriteTransfer(WriteTarget target, std::string tempName, UniqueFd temp, std::uint64_t size);
  std::string failure(int error) const;

  WriteTarget target_;
  std::string tempName_;
  UniqueFd temp_;
  std::uint64_t size_;
  std::uint64_t received_ = 0;
  bool finished_ = false;
};

// The live tokens. Thread-safe. A token belongs to the window whose page asked for it and is redeemed
// once: a read's by one request for its bytes, a write's by its pieces in order until the last byte. A
// token left unused for `idleLimit` lapses, and at most `maxLive` are live at once, so a page that asks
// and never redeems holds no more than that many descriptors.
class Transfers {
 public:
  explicit Transfers(std::size_t maxLive = 64, std::chrono::milliseconds idleLimit = std::chrono::minutes(1));

  // The new token, or the refusal text.
  std::variant<std::string, std::string> addRead(std::string label, ReadSource source);
  std::variant<std::string, std::string> addWrite(std::string label, std::unique_ptr<WriteTransfer> write);

  // Redeems a read token of this window: the source, or the refusal text.
  std::variant<ReadSource, std::string> takeRead(std::string_view token, std::string_view label);

  // A write token of this window whose next piece starts at `offset`: the write, held for this piece
  // until `endPiece`. A piece that fails ends the write.
  std::variant<std::shared_ptr<WriteTransfer>, std::string> beginPiece(std::string_view token, std::string_view label,
                                                                       std::uint64_t offset);
  // `done`: the write is finished or failed, and the token ends with it.
  void endPiece(std::string_view token, bool done);

  // True when the token is a live write token of this window, idle now (no piece is being taken).
  bool acceptsPiece(std::string_view token, std::string_view label);

  std::size_t live();

 private:
  struct Entry {
    std::string label;
    std::chrono::steady_clock::time_point lastUsed;
    std::optional<ReadSource> read;
    std::shared_ptr<WriteTransfer> write;
    bool busy = false;
  };
  void sweep(std::chrono::steady_clock::time_point now);
  std::variant<std::string, std::string> add(Entry entry);

  const std::size_t maxLive_;
  const std::chrono::milliseconds idleLimit_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The address path of a token's transfer, and the token back from such a path (nothing for any other
// path: the page's own files).
inline constexpr std::string_view kTransferPath = "/.transfer/";
std::optional<std::string> transferToken(std::string_view path);

}  // namespace lumatrope
