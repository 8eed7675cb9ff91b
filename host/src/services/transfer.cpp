// The one-use file transfers: reading a whole file from its descriptor, writing through a new file in the
// target's folder, and the tokens.
#include "services/transfer.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace lumatrope {
namespace {

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Hex text of fresh random bytes. Tokens come from the kernel's generator: a page must not be able to
// guess another transfer's token.
std::string randomHex(std::size_t bytes) {
  unsigned char raw[32];
  bytes = std::min(bytes, sizeof raw);
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::getrandom(raw + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "no random bytes for a token");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes; ++i) {
    text.push_back(kDigits[raw[i] >> 4]);
    text.push_back(kDigits[raw[i] & 15]);
  }
  return text;
}

const char* const kEnded = "cannot transfer the file: its token was used already, has lapsed or is unknown";

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string tooLargeToRead(std::string_view given, std::uint64_t bytes) {
  return "failed to read " + std::string(given) + ": the file is " + megabytes(bytes) + ", more than the " +
         megabytes(kMaxReadBytes) + " a file read by Lumatrope can be";
}

ReadBytes readWhole(const ReadSource& source) {
  const auto failed = [&](int error) { return "failed to read " + source.given + ": " + std::strerror(error); };
  ReadBytes read;
  struct stat st {};
  if (::fstat(source.file.get(), &st) != 0) {
    read.error = failed(errno);
    return read;
  }
  std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, kMaxReadBytes + 1));
  read.data = static_cast<char*>(g_malloc(std::max<std::size_t>(capacity, 1)));
  std::size_t done = 0;
  for (;;) {
    if (done == capacity) {
      // The file grew since it was measured: take the rest too, within the limit.
      if (done > kMaxReadBytes) break;
      capacity = std::min<std::size_t>(done + std::max<std::size_t>(64 * 1024, done / 2), kMaxReadBytes + 1);
      read.data = static_cast<char*>(g_realloc(read.data, capacity));
    }
    const ssize_t n = ::pread(source.file.get(), read.data + done, capacity - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.error = failed(errno);
      return read;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > kMaxReadBytes) {
    read.error = tooLargeToRead(source.given, done);
    return read;
  }
  read.size = done;
  return read;
}

WriteTransfer::WriteTransfer(WriteTarget target, std::string tempName, UniqueFd temp, std::uint64_t size)
    : target_(std::move(target)), tempName_(std::move(tempName)), temp_(std::move(temp)), size_(size) {}

WriteTransfer::~WriteTransfer() {
  if (!finished_) ::unlinkat(target_.folder.get(), tempName_.c_str(), 0);
}

std::string WriteTransfer::failure(int error) const {
  return "failed to write " + target_.given + ": " + std::strerror(error);
}

std::variant<std::unique_ptr<WriteTransfer>, std::string> WriteTransfer::start(WriteTarget target, std::uint64_t size) {
  // Hidden, so a listing of the library never shows a write in progress.
  for (int attempt = 0;; ++attempt) {
    std::string tempName = "." + target.name + "." + randomHex(4);
    const int fd = ::openat(target.folder.get(), tempName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      return std::unique_ptr<WriteTransfer>(
          new WriteTransfer(std::move(target), std::move(tempName), UniqueFd(fd), size));
    }
    if (errno != EEXIST || attempt >= 16) return "failed to write " + target.given + ": " + std::strerror(errno);
  }
}

std::optional<std::string> WriteTransfer::append(const char* data, std::size_t length) {
  if (length > size_ - received_) {
    return "failed to write " + target_.given + ": more bytes came than the " + std::to_string(size_) + " announced";
  }
  while (length > 0) {
    const ssize_t n = ::write(temp_.get(), data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(errno);
    data += n;
    length -= static_cast<std::size_t>(n);
    received_ += static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<std::string> WriteTransfer::finish() {
  if (received_ != size_) {
    return "failed to write " + target_.given + ": " + std::to_string(received_) + " of " + std::to_string(size_) +
           " bytes came";
  }
  // On the disk before the rename, so a crash leaves the old file or the whole new one, never a torn one.
  if (::fsync(temp_.get()) != 0) return failure(errno);
  if (::close(temp_.release()) != 0) return failure(errno);
  if (::renameat(target_.folder.get(), tempName_.c_str(), target_.folder.get(), target_.name.c_str()) != 0) {
    return failure(errno);
  }
  finished_ = true;
  return std::nullopt;
}

Transfers::Transfers(std::size_t maxLive, std::chrono::milliseconds idleLimit)
    : maxLive_(maxLive), idleLimit_(idleLimit) {}

void Transfers::sweep(std::chrono::steady_clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (!it->second.busy && now - it->second.lastUsed > idleLimit_) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

std::variant<std::string, std::string> Transfers::add(Entry entry) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  sweep(now);
  if (entries_.size() >= maxLive_) {
    return std::variant<std::string, std::string>(
        std::in_place_index<1>,
        "cannot transfer the file: " + std::to_string(maxLive_) + " file transfers are under way already");
  }
  std::string token = randomHex(16);
  entry.lastUsed = now;
  entries_.emplace(token, std::move(entry));
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(token));
}

std::variant<std::string, std::string> Transfers::addRead(std::string label, ReadSource source) {
  Entry entry;
  entry.label = std::move(label);
  entry.read = std::move(source);
  return add(std::move(entry));
}

std::variant<std::string, std::string> Transfers::addWrite(std::string label, std::unique_ptr<WriteTransfer> write) {
  Entry entry;
  entry.label = std::move(label);
  entry.write = std::move(write);
  return add(std::move(entry));
}

std::variant<ReadSource, std::string> Transfers::takeRead(std::string_view token, std::string_view label) {
  std::lock_guard lock(mutex_);
  sweep(std::chrono::steady_clock::now());
  const auto it = entries_.find(token);
  if (it == entries_.end() || !it->second.read || it->second.label != label) return std::string(kEnded);
  ReadSource source = std::move(*it->second.read);
  entries_.erase(it);
  return source;
}

std::variant<std::shared_ptr<WriteTransfer>, std::string> Transfers::beginPiece(std::string_view token,
                                                                                std::string_view label,
                                                                                std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  sweep(now);
  const auto it = entries_.find(token);
  if (it == entries_.end() || !it->second.write || it->second.label != label) return std::string(kEnded);
  Entry& entry = it->second;
  if (entry.busy) return std::string("cannot transfer the file: another piece of it is on its way");
  if (offset != entry.write->received()) {
    // Bytes out of order would make another file than the page's: the write ends here.
    std::string text = "cannot transfer the file: a piece for byte " + std::to_string(offset) + " came where byte " +
                       std::to_string(entry.write->received()) + " was due";
    entries_.erase(it);
    return text;
  }
  entry.busy = true;
  entry.lastUsed = now;
  return entry.write;
}

void Transfers::endPiece(std::string_view token, bool done) {
  std::shared_ptr<WriteTransfer> last;  // released outside the lock: an unfinished one removes its file
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(token);
    if (it == entries_.end()) return;
    if (done) {
      last = std::move(it->second.write);
      entries_.erase(it);
    } else {
      it->second.busy = false;
      it->second.lastUsed = std::chrono::steady_clock::now();
    }
  }
}

bool Transfers::acceptsPiece(std::string_view token, std::string_view label) {
  std::lock_guard lock(mutex_);
  sweep(std::chrono::steady_clock::now());
  const auto it = entries_.find(token);
  return it != entries_.end() && it->second.write && !it->second.busy && it->second.label == label;
}

std::size_t Transfers::live() {
  std::lock_guard lock(mutex_);
  sweep(std::chrono::steady_clock::now());
  return entries_.size();
}

std::optional<std::string> transferToken(std::string_view path) {
  if (path.substr(0, kTransferPath.size()) != kTransferPath) return std::nullopt;
  // Anything under the transfer path is a token, known or not: none of it is ever a page file.
  return std::string(path.substr(kTransferPath.size()));
}

}  // namespace lumatrope
