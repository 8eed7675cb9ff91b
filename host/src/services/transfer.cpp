// The one-use file transfers: a write taken in pieces, and the tokens.
#include "services/transfer.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace lumatrope {
namespace {

// Hex text of fresh random bytes. Tokens come from the kernel's generator: a page must not be able to
// guess another transfer's token.
std::string randomHex(std::size_t bytes) {
  // The buffer bounds the token: a request for more than 32 bytes is cut to 32 on the next line,
  // so the text never exceeds 64 digits.
  unsigned char raw[32];
  bytes = std::min(bytes, sizeof raw);
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from `got` until the request is filled.
  while (got < bytes) {
    const ssize_t n = ::getrandom(raw + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "no random bytes for a token");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes; ++i) {
    // High half first, so the byte 0x3f becomes "3f".
    text.push_back(kDigits[raw[i] >> 4]);
    text.push_back(kDigits[raw[i] & 15]);
  }
  return text;
}

// beginRead and beginWrite also answer this for another window's token or one of the other
// direction, so the text does not reveal that such a token exists.
const char* const kEnded = "cannot transfer the file: its token was used already, has lapsed or is unknown";

}  // namespace

// Reads by position and leaves the descriptor's own offset alone, so pieces of one file can be
// read in any order. A result shorter than `length` means the file ended there, which is what
// endReadPiece takes a short piece to mean.
std::string readPiece(const ReadableFile& file, std::uint64_t offset, std::size_t length) {
  // No file holds a byte at or past the largest off_t, and an offset there would turn negative in the cast.
  constexpr auto kLastOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (offset >= kLastOffset) return {};
  // One byte past the limit is asked for too, so a file that grew beyond it since it was opened is told.
  const std::uint64_t room = offset > kMaxReadBytes ? 1 : kMaxReadBytes + 1 - offset;
  // At 10 bytes before the limit the room is 11: a file ending at the limit gives 10 bytes and
  // passes, while an 11th byte makes the check below throw. The third bound keeps `offset + done`
  // within off_t.
  length = static_cast<std::size_t>(std::min<std::uint64_t>({length, room, kLastOffset - offset}));
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(file.fd.get(), bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileError("failed to read " + file.shown + ": " + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // A piece at or past the end is empty wherever it lies; only bytes the file holds past the limit fail it.
  if (done > 0 && offset + done > kMaxReadBytes) {
    throw FileError("failed to read " + file.shown + ": the file grew past the " +
                    std::to_string(kMaxReadBytes / (1024 * 1024)) + " MB a file read by Lumatrope can be");
  }
  // Cuts off the zeros the buffer was filled with where the file ended early.
  bytes.resize(done);
  return bytes;
}

// Members are initialised in the order the class declares them, not in this list's order: `shown_`
// has to be declared before `write_`, or it would be copied from a target already moved away.
WriteTransfer::WriteTransfer(WriteTarget target, std::uint64_t size)
    : shown_(target.shown), write_(std::move(target)), size_(size) {}

std::optional<std::string> WriteTransfer::append(const char* data, std::size_t length) {
  // received_ never exceeds size_, so the subtraction cannot wrap, whereas adding `length` to
  // received_ could. With 8 of 10 bytes in, a piece of 3 is refused before any of it is written.
  if (length > size_ - received_) {
    return "failed to write " + shown_ + ": more bytes came than the " + std::to_string(size_) + " announced";
  }
  try {
    write_.append(data, length);
  } catch (const FileError& e) {
    return std::string(e.what());
  }
  // Counted only once the bytes were taken, so after a failed append received_ still names the
  // first byte missing.
  received_ += length;
  return std::nullopt;
}

std::optional<std::string> WriteTransfer::finish() {
  // Nothing is committed unless the announced size was reached exactly; a size of 0 passes without
  // a single append.
  if (received_ != size_) {
    return "failed to write " + shown_ + ": " + std::to_string(received_) + " of " + std::to_string(size_) +
           " bytes came";
  }
  try {
    write_.commit();
  } catch (const FileError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// The limit for unredeemed tokens is capped at the idle limit: 60 s beside an idle limit of 30 s
// becomes 30 s. watchLapses relies on this when it takes the idle limit as its longest sleep.
Transfers::Transfers(std::size_t maxLive, std::chrono::milliseconds idleLimit, std::size_t maxWaiting,
                     std::chrono::milliseconds unredeemedLimit)
    : maxLive_(maxLive),
      idleLimit_(idleLimit),
      maxWaiting_(maxWaiting),
      unredeemedLimit_(std::min(unredeemedLimit, idleLimit)) {}

Transfers::~Transfers() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the watcher cannot miss it between testing the flag and going to
    // sleep.
    stopping_ = true;
  }
  lapses_.notify_all();
  // Joined with the mutex released, because the watcher must take it again to leave its wait. No
  // thread exists if nothing ever had to wait.
  if (watcher_.joinable()) watcher_.join();
}

Transfers::Place& Transfers::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->giveBack();
    // Emptying `other` keeps one place from being given back twice, once by each object.
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

Transfers::Place::~Place() {
  if (owner_) owner_->giveBack();
}

void Transfers::giveBack() {
  // Built before the lock and so destroyed after it is released. The order matters here and in the
  // methods below: startWaiting takes the same mutex.
  const StartWaiting start{*this};
  std::lock_guard lock(mutex_);
  --held_;
}

std::string Transfers::refusal() const {
  return "cannot transfer the file: " + std::to_string(maxLive_) + " file transfers are under way already";
}

// True means `start` has run or is queued; false means the queue is full and `start` is never
// called. A queued start may later run on another thread, the watcher's included.
bool Transfers::reserve(std::function<void(Place)> start) {
  {
    const StartWaiting starts{*this};
    std::lock_guard lock(mutex_);
    sweep(std::chrono::steady_clock::now());
    // Behind those already waiting, so none waits for ever.
    if (!waiting_.empty() || entries_.size() + held_ >= maxLive_) {
      if (waiting_.size() >= maxWaiting_) return false;
      waiting_.push_back(std::move(start));
      // The thread is made at the first wait. The notification wakes a watcher sleeping on an
      // empty queue, so that it works out when the next token lapses.
      if (!watcher_.joinable()) watcher_ = std::thread([this] { watchLapses(); });
      lapses_.notify_all();
      return true;
    }
    // Counted before the mutex is released, so a concurrent call cannot take the same place;
    // `start` then runs unlocked because it may hand its Place to add, which locks.
    ++held_;
  }
  start(Place(this));
  return true;
}

void Transfers::startWaiting() {
  std::vector<std::function<void(Place)>> ready;
  {
    std::lock_guard lock(mutex_);
    // Each start taken counts at once: with a limit of 4, two tokens and one place held, only one
    // of three waiting starts leaves the queue.
    while (!waiting_.empty() && entries_.size() + held_ < maxLive_) {
      ++held_;
      ready.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
  }
  for (auto& start : ready) start(Place(this));
}

void Transfers::watchLapses() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (waiting_.empty()) {
      // With nobody waiting, lapsed tokens hold up no one, and the sweeps in the other methods
      // remove them.
      lapses_.wait(lock);
      continue;
    }
    auto next = std::chrono::steady_clock::now() + idleLimit_;
    for (const auto& [token, entry] : entries_) {
      if (!entry.busy) next = std::min(next, lapsesAt(entry));
    }
    // The extra millisecond is needed because sweep removes a token only when the time is past its
    // lapse, not equal to it.
    lapses_.wait_until(lock, next + std::chrono::milliseconds(1));
    if (stopping_) break;
    sweep(std::chrono::steady_clock::now());
    // startWaiting locks the mutex itself and runs the starts, so it must be called unlocked.
    lock.unlock();
    startWaiting();
    lock.lock();
  }
}

std::chrono::steady_clock::time_point Transfers::lapsesAt(const Entry& entry) const {
  return entry.lastUsed + (entry.redeemed ? idleLimit_ : unredeemedLimit_);
}

void Transfers::sweep(std::chrono::steady_clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // A busy token never lapses, however long its piece takes; its time runs again from the end of
    // the piece.
    if (!it->second.busy && now > lapsesAt(it->second)) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

// Both alternatives are strings, so only the index tells them apart: 0 holds the token, 1 the
// refusal.
std::variant<std::string, std::string> Transfers::add(Entry entry, Place place) {
  const auto now = std::chrono::steady_clock::now();
  const StartWaiting start{*this};
  std::lock_guard lock(mutex_);
  sweep(now);
  // A reserved place turns into a token without a limit check, since the sum stays the same: 3
  // tokens and 1 held become 4 and 0. Clearing the owner stops the Place's destructor from
  // lowering held_ a second time.
  if (place.owner_ == this) {
    place.owner_ = nullptr;  // the token takes it
    --held_;
  } else if (!waiting_.empty() || entries_.size() + held_ >= maxLive_) {
    return std::variant<std::string, std::string>(std::in_place_index<1>, refusal());
  }
  std::string token = randomHex(16);
  entry.lastUsed = now;
  entries_.emplace(token, std::move(entry));
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(token));
}

std::variant<std::string, std::string> Transfers::addRead(std::string label, ReadableFile file, Place place) {
  Entry entry;
  entry.label = std::move(label);
  entry.read = std::make_shared<ReadTransfer>();
  entry.read->file = std::move(file);
  return add(std::move(entry), std::move(place));
}

std::variant<std::string, std::string> Transfers::addWrite(std::string label, std::unique_ptr<WriteTransfer> write,
                                                           Place place) {
  {
    // This lock ends with the block, before add takes the mutex again. On refusal the parameters
    // are destroyed, which gives a reserved place back.
    std::lock_guard lock(mutex_);
    if (refusingWrites_) return std::variant<std::string, std::string>(std::in_place_index<1>, "Lumatrope is quitting");
  }
  Entry entry;
  entry.label = std::move(label);
  entry.write = std::move(write);
  return add(std::move(entry), std::move(place));
}

std::variant<std::shared_ptr<ReadTransfer>, std::string> Transfers::beginRead(std::string_view token,
                                                                              std::string_view label,
                                                                              std::uint64_t offset) {
  const StartWaiting start{*this};
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  sweep(now);
  const auto it = entries_.find(token);
  if (it == entries_.end() || !it->second.read || it->second.label != label) return std::string(kEnded);
  Entry& entry = it->second;
  ReadTransfer& read = *entry.read;
  // A repeat of a piece still under way, or one piece too many at once, is refused but leaves the
  // token alive. A misaligned offset or a piece already served ends the transfer below.
  const bool onItsWay = read.asked.count(offset) != 0 && read.served.count(offset) == 0;
  if (onItsWay || read.underWay >= kReadPiecesAtOnce) {
    return std::string("cannot transfer the file: another piece of it is on its way");
  }
  if (offset % kMaxReadPiece != 0 || read.asked.count(offset) != 0) {
    // The first piece not asked for yet is the one the page can have meant.
    std::uint64_t due = 0;
    while (read.asked.count(due) != 0) due += kMaxReadPiece;
    std::string text = "cannot transfer the file: a piece for byte " + std::to_string(offset) +
                       " was asked for where byte " + std::to_string(due) + " was due";
    entries_.erase(it);
    return text;
  }
  read.asked.insert(offset);
  ++read.underWay;
  entry.busy = true;
  entry.redeemed = true;
  entry.lastUsed = now;
  // The shared pointer keeps the file open for this piece even if the token is erased meanwhile.
  return entry.read;
}

void Transfers::endReadPiece(std::string_view token, std::uint64_t offset, std::size_t length, bool failed) {
  const StartWaiting start{*this};
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(token);
  // The token may be gone already, ended by another piece's failure or by a misplaced request.
  if (it == entries_.end() || !it->second.read) return;
  if (failed) {
    entries_.erase(it);
    return;
  }
  ReadTransfer& read = *it->second.read;
  --read.underWay;
  read.served.insert(offset);
  // The lowest short piece marks the end, as pieces beyond it come back empty and are short too.
  // For two full pieces and 10 bytes, the end is the third piece's offset, and three served pieces
  // finish the transfer. A file of exactly two pieces ends with an empty third.
  if (length < kMaxReadPiece && (!read.end || offset < *read.end)) read.end = offset;
  // Done once every piece up to the end has been answered; pieces past a file that shrank don't count.
  if (read.end && static_cast<std::uint64_t>(std::distance(read.served.begin(), read.served.upper_bound(*read.end))) ==
                      *read.end / kMaxReadPiece + 1) {
    entries_.erase(it);
    return;
  }
  it->second.busy = read.underWay > 0;
  it->second.lastUsed = std::chrono::steady_clock::now();
}

std::variant<std::shared_ptr<WriteTransfer>, std::string> Transfers::beginWrite(std::string_view token,
                                                                                std::string_view label,
                                                                                std::uint64_t offset) {
  const StartWaiting start{*this};
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  sweep(now);
  const auto it = entries_.find(token);
  if (it == entries_.end() || !it->second.write || it->second.label != label) return std::string(kEnded);
  Entry& entry = it->second;
  // Tested before received() is read: append changes that count without this mutex, so it is
  // steady only while no piece is busy.
  if (entry.busy) return std::string("cannot transfer the file: another piece of it is on its way");
  if (offset != entry.write->received()) {
    // Bytes out of order would make another file than the page's: the write ends here.
    std::string text = "cannot transfer the file: a piece for byte " + std::to_string(offset) + " came where byte " +
                       std::to_string(entry.write->received()) + " was due";
    entries_.erase(it);
    return text;
  }
  entry.busy = true;
  entry.redeemed = true;
  entry.lastUsed = now;
  return entry.write;
}

void Transfers::endPiece(std::string_view token, bool done) {
  const StartWaiting start{*this};
  std::shared_ptr<WriteTransfer> last;  // released outside the lock: an unfinished one removes its file
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(token);
    if (it == entries_.end()) return;
    if (done) {
      last = std::move(it->second.write);
      entries_.erase(it);
      // Wakes waitForWrites, which then counts the writes again.
      writeEnded_.notify_all();
    } else {
      it->second.busy = false;
      it->second.lastUsed = std::chrono::steady_clock::now();
    }
  }
}

std::size_t Transfers::live() {
  const StartWaiting start{*this};
  std::lock_guard lock(mutex_);
  sweep(std::chrono::steady_clock::now());
  return entries_.size();
}

// Takes no lock: the caller must hold the mutex, as waitForWrites does.
std::size_t Transfers::liveWrites() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.second.write != nullptr; }));
}

void Transfers::refuseWrites() {
  std::lock_guard lock(mutex_);
  refusingWrites_ = true;
}

void Transfers::pageGone() {
  std::lock_guard lock(mutex_);
  pageGone_ = true;
  writeEnded_.notify_all();
}

bool Transfers::waitForWrites(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    sweep(now);
    // Tested before pageGone_, so the answer is true when no write is left even if the page has
    // gone.
    if (liveWrites() == 0) return true;
    if (pageGone_ || now >= deadline) return false;
    // A write that ends wakes the wait; one that lapses unused is found by the sweep at the next look.
    writeEnded_.wait_until(lock, std::min(deadline, now + std::chrono::seconds(1)));
  }
}

void Transfers::dropWrites(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::weak_ptr<WriteTransfer>> dropped;
  std::vector<std::shared_ptr<WriteTransfer>> held;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->second.write) {
        // The weak pointer is taken before the move, which leaves the entry's pointer empty; it
        // later shows whether a piece still holds the write.
        dropped.push_back(it->second.write);
        held.push_back(std::move(it->second.write));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock: each write no piece holds removes its new file here.
  held.clear();
  // A piece under way holds its write until it returns, and the write's end then removes the file.
  const auto heldByAPiece = [&] {
    return std::any_of(dropped.begin(), dropped.end(), [](const auto& w) { return !w.expired(); });
  };
  while (heldByAPiece()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return;
    std::unique_lock lock(mutex_);
    // The entries are erased by now, so endPiece returns without notifying; looking again every 50
    // ms is what finds the last holder gone.
    writeEnded_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)));
  }
}

std::optional<std::string> transferToken(std::string_view path) {
  // A path that is just the prefix gives an empty token, not nothing.
  if (path.substr(0, kTransferPath.size()) != kTransferPath) return std::nullopt;
  // Anything under the transfer path is a token, known or not: none of it is ever a page file.
  return std::string(path.substr(kTransferPath.size()));
}

}  // namespace lumatrope
