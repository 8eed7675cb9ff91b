// File bytes between the page and the file service, outside the JSON messages: one-use tokens, each
// holding its file's descriptor (never its path), redeemed over the program's own scheme.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "services/fs_resolve.h"

namespace lumatrope {

// The largest piece of a write the host takes in one request. A whole large body would be decoded by the
// web engine on the main thread before any handler sees it; a few megabytes pass in a few milliseconds.
inline constexpr std::size_t kMaxWritePiece = 4 * 1024 * 1024;

// The largest piece of a read the host answers one request with. The web view copies an answer into
// small messages to the page faster than the page takes them, so a whole large file would be held twice
// over while it goes; a piece at a time, the host holds a few megabytes, and the page asks for the next.
inline constexpr std::size_t kMaxReadPiece = 4 * 1024 * 1024;

// How many pieces of one read the page may have on their way at once. The web view hands each answer to the
// page in small messages from the main loop, and a piece's start waits on the pool and the loop; with a few
// under way, one's bytes flow while the next is read. Each holds its piece in memory while it goes.
inline constexpr std::size_t kReadPiecesAtOnce = 3;

// One read in progress: the file as it was opened, read in pieces that start at multiples of kMaxReadPiece,
// in any order, each once. The pieces' bookkeeping belongs to Transfers, under its lock; a piece's reader
// uses the file only.
struct ReadTransfer {
  ReadableFile file;
  std::set<std::uint64_t> asked;     // the offsets of the pieces begun
  std::set<std::uint64_t> served;    // and of those answered
  std::optional<std::uint64_t> end;  // the offset of the first short piece: the file's end
  std::size_t underWay = 0;
};

// Up to `length` bytes of the file from `offset` (fewer only at its end), within kMaxReadBytes of the whole
// file. Throws FileError ("failed to read <path>: …").
std::string readPiece(const ReadableFile& file, std::uint64_t offset, std::size_t length);

// One write in progress: its bytes go to a new file in the target's folder, which replaces the target in
// one rename once every announced byte has come, so a write that fails partway (a full card, a page gone)
// leaves the old file whole, and one dropped unfinished leaves nothing. Used by one piece at a time
// (Transfers sees to that); not thread-safe itself.
class WriteTransfer {
 public:
  // Creates the new file; throws FileError.
  WriteTransfer(WriteTarget target, std::uint64_t size);

  std::uint64_t size() const { return size_; }
  std::uint64_t received() const { return received_; }
  // Appends bytes; more than the announced size fails. Answers the failure text.
  std::optional<std::string> append(const char* data, std::size_t length);
  // With every byte received: puts the new file in the target's place. Answers the failure text.
  std::optional<std::string> finish();

 private:
  std::string shown_;
  AtomicWrite write_;
  std::uint64_t size_;
  std::uint64_t received_ = 0;
};

// The live tokens. Thread-safe. A token belongs to the window whose page asked for it and is redeemed
// once, by its pieces: a read's in any order, each once, until every piece up to the first short one has
// been answered; a write's in order, until the last byte. A
// token left unused for `idleLimit` lapses, and at most `maxLive` are live at once, so a page that asks
// and never redeems holds no more than that many descriptors. A transfer beyond them waits its turn with
// nothing opened for it, up to `maxWaiting` of them. A token never redeemed lapses sooner, after
// `unredeemedLimit` (the page redeems its tokens as soon as it has them), so the tokens a page asks for and
// leaves hold the transfers waiting behind them for seconds, not for the idle limit.
class Transfers {
 public:
  explicit Transfers(std::size_t maxLive = 64, std::chrono::milliseconds idleLimit = std::chrono::minutes(1),
                     std::size_t maxWaiting = 1024,
                     std::chrono::milliseconds unredeemedLimit = std::chrono::seconds(5));
  ~Transfers();
  Transfers(const Transfers&) = delete;
  Transfers& operator=(const Transfers&) = delete;

  // A live token's place, held for a transfer until its token takes it; given back when dropped untaken.
  class Place {
   public:
    Place() : owner_(nullptr) {}
    Place(Place&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Place& operator=(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

   private:
    friend class Transfers;
    explicit Place(Transfers* owner) : owner_(owner) {}
    Transfers* owner_;
  };

  // A place for a new transfer: `start` is called with it at once when one is free, or later, in turn, as
  // one frees (from whichever thread frees it, so it must only hand the work on). Answers false, with
  // `start` never called, when `maxWaiting` transfers wait already.
  bool reserve(std::function<void(Place)> start);
  // The text of a refusal by reserve, or of an add without a place while none is free.
  std::string refusal() const;

  // The new token, or the refusal text. With a place from reserve the token takes it; without one it is
  // refused while no place is free.
  std::variant<std::string, std::string> addRead(std::string label, ReadableFile file, Place place = {});
  std::variant<std::string, std::string> addWrite(std::string label, std::unique_ptr<WriteTransfer> write,
                                                  Place place = {});

  // A read token of this window with a piece at `offset` not asked for yet: the read, held for this piece
  // until `endReadPiece`. A piece asked for twice, or one not on a piece's start, ends the read; one more than
  // kReadPiecesAtOnce under way, or one asked for again while it is on its way, is only refused.
  std::variant<std::shared_ptr<ReadTransfer>, std::string> beginRead(std::string_view token, std::string_view label,
                                                                     std::uint64_t offset);
  // Ends a read's piece of `length` bytes at `offset`; one shorter than kMaxReadPiece is the file's end.
  // `failed`: the read ends. Otherwise it ends once every piece up to its end has been answered.
  void endReadPiece(std::string_view token, std::uint64_t offset, std::size_t length, bool failed);

  // A write token of this window whose next piece starts at `offset`: the write, held for this piece
  // until `endPiece`. A piece that fails ends the write, as one out of order does.
  std::variant<std::shared_ptr<WriteTransfer>, std::string> beginWrite(std::string_view token, std::string_view label,
                                                                       std::uint64_t offset);
  // Ends a write's piece. `done`: the write is finished or failed, and the token ends with it.
  void endPiece(std::string_view token, bool done);

  std::size_t live();

  // The program is ending: new write tokens are refused from now on ("Lumatrope is quitting").
  void refuseWrites();
  // The page's process has gone: no further piece can come, so a wait for the writes under way ends now, and any
  // later one at once.
  void pageGone();
  // Waits until no write token is live, or until `deadline` or the page is gone; answers whether none is live.
  bool waitForWrites(std::chrono::steady_clock::time_point deadline);
  // Ends every write still live, unfinished: its new file is removed and the old one stays as it was. A piece
  // under way ends first, until `deadline` at most.
  void dropWrites(std::chrono::steady_clock::time_point deadline);

 private:
  struct Entry {
    std::string label;
    std::chrono::steady_clock::time_point lastUsed;
    std::shared_ptr<ReadTransfer> read;
    std::shared_ptr<WriteTransfer> write;
    bool busy = false;
    bool redeemed = false;  // a piece of it has been asked for
  };
  // Starts the waiting transfers that have a place now, once the lock is let go: made before the lock is
  // taken, it is destroyed after.
  struct StartWaiting {
    Transfers& transfers;
    ~StartWaiting() { transfers.startWaiting(); }
  };
  void sweep(std::chrono::steady_clock::time_point now);
  // When an entry no piece holds lapses.
  std::chrono::steady_clock::time_point lapsesAt(const Entry& entry) const;
  std::variant<std::string, std::string> add(Entry entry, Place place);
  void giveBack();
  void startWaiting();
  // While transfers wait, tokens left unused must lapse without a call to sweep them.
  void watchLapses();

  const std::size_t maxLive_;
  const std::chrono::milliseconds idleLimit_;
  const std::size_t maxWaiting_;
  const std::chrono::milliseconds unredeemedLimit_;
  std::size_t liveWrites() const;

  std::mutex mutex_;
  std::condition_variable writeEnded_;
  bool refusingWrites_ = false;
  bool pageGone_ = false;
  std::map<std::string, Entry, std::less<>> entries_;
  std::size_t held_ = 0;  // places reserved that no token has taken yet
  std::deque<std::function<void(Place)>> waiting_;
  std::condition_variable lapses_;
  bool stopping_ = false;
  std::thread watcher_;
};

// The address path of a token's transfer, and the token back from such a path (nothing for any other
// path: the page's own files).
inline constexpr std::string_view kTransferPath = "/.transfer/";
std::optional<std::string> transferToken(std::string_view path);

}  // namespace lumatrope
