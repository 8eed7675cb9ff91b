// The file writes at the program's end: no new one starts, one under way is waited for, and one left unfinished
// is dropped with its new file, the old file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "services/transfer.h"

namespace lumatrope {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WritesAtTheEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumatrope-end-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::unique_ptr<WriteTransfer> writeTo(const std::string& name, std::uint64_t size) {
    return std::make_unique<WriteTransfer>(
        WriteTarget{UniqueFd(::open(folder_.c_str(), O_PATH | O_DIRECTORY)), name, (folder_ / name).string()}, size);
  }
  std::string token(Transfers& transfers, const std::string& name, std::uint64_t size) {
    auto added = transfers.addWrite("main", writeTo(name, size));
    return added.index() == 0 ? std::get<0>(added) : "";
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(folder_)) found.insert(e.path().filename().string());
    return found;
  }
  std::string content(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The pieces of one write, on another thread, as the transfer scheme sends them.
  static void send(Transfers& transfers, const std::string& t, const std::string& bytes) {
    auto begun = transfers.beginWrite(t, "main", 0);
    ASSERT_EQ(begun.index(), 0u);
    auto& write = *std::get<0>(begun);
    EXPECT_EQ(write.append(bytes.data(), bytes.size()), std::nullopt);
    EXPECT_EQ(write.finish(), std::nullopt);
    transfers.endPiece(t, true);
  }

  fs::path folder_;
};

TEST_F(WritesAtTheEnd, NewWritesAreRefusedAndOneUnderWayIsAwaitedToItsEnd) {
  std::ofstream(folder_ / "a.wav", std::ios::binary) << "old";
  Transfers transfers;
  const std::string t = token(transfers, "a.wav", 3);
  ASSERT_FALSE(t.empty());
  transfers.refuseWrites();
  auto refused = transfers.addWrite("main", writeTo("b.wav", 1));
  ASSERT_EQ(refused.index(), 1u);
  EXPECT_EQ(std::get<1>(refused), "Lumatrope is quitting");
  EXPECT_FALSE(transfers.waitForWrites(std::chrono::steady_clock::now())) << "one is under way";
  std::thread sender([&] { send(transfers, t, "new"); });
  // Woken by the write's end; the limit only keeps a broken wait from hanging the suite.
  EXPECT_TRUE(transfers.waitForWrites(std::chrono::steady_clock::now() + 1min));
  sender.join();
  EXPECT_EQ(content("a.wav"), "new");
  EXPECT_EQ(names(), std::set<std::string>{"a.wav"}) << "no new file of the refused write is left";
}

TEST_F(WritesAtTheEnd, AWriteUnfinishedAtTheLimitIsDroppedWithItsNewFileAlsoWhileAPieceHoldsIt) {
  struct Case {
    const char* what;
    bool pieceUnderWay;
  };
  for (const Case c : {Case{"between pieces", false}, Case{"a piece under way", true}}) {
    SCOPED_TRACE(c.what);
    std::ofstream(folder_ / "kept.wav", std::ios::binary) << "keep";
    Transfers transfers;
    const std::string t = token(transfers, "kept.wav", 10);
    {
      auto begun = transfers.beginWrite(t, "main", 0);
      ASSERT_EQ(begun.index(), 0u);
      EXPECT_EQ(std::get<0>(begun)->append("half", 4), std::nullopt);
      transfers.endPiece(t, false);
    }
    EXPECT_EQ(names().size(), 2u) << "its new file, hidden beside the old one";
    std::thread piece;
    if (c.pieceUnderWay) {
      // The piece ends once the drop has taken the token away.
      auto begun = transfers.beginWrite(t, "main", 4);
      ASSERT_EQ(begun.index(), 0u);
      piece = std::thread([&transfers, t, write = std::get<0>(std::move(begun))]() mutable {
        const auto end = std::chrono::steady_clock::now() + 1min;
        while (transfers.live() != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        write.reset();
        transfers.endPiece(t, false);
      });
    }
    transfers.refuseWrites();
    EXPECT_FALSE(transfers.waitForWrites(std::chrono::steady_clock::now()));
    transfers.dropWrites(std::chrono::steady_clock::now() + 1min);
    EXPECT_EQ(names(), std::set<std::string>{"kept.wav"}) << "the new file is gone once the drop returns";
    EXPECT_EQ(content("kept.wav"), "keep");
    EXPECT_EQ(transfers.live(), 0u);
    if (piece.joinable()) piece.join();
  }
}

// A signal to the whole process group ends the host's page with it, and the host may learn of the page's end before
// its wait begins or only while it waits: either way no piece can come any more, and the wait ends then.
TEST_F(WritesAtTheEnd, TheWaitForAWriteUnderWayEndsOnceThePageIsGoneWheneverThatIsLearnt) {
  for (const bool onAnotherThread : {false, true}) {
    SCOPED_TRACE(onAnotherThread ? "learnt on the main thread while the wait runs" : "learnt before the wait");
    std::ofstream(folder_ / "kept.wav", std::ios::binary) << "keep";
    Transfers transfers;
    const std::string t = token(transfers, "kept.wav", 10);
    {
      // Half sent, so the token is neither unredeemed nor idle before the wait's limit.
      auto begun = transfers.beginWrite(t, "main", 0);
      ASSERT_EQ(begun.index(), 0u);
      EXPECT_EQ(std::get<0>(begun)->append("half", 4), std::nullopt);
      transfers.endPiece(t, false);
    }
    transfers.refuseWrites();
    std::thread page;
    if (onAnotherThread) {
      page = std::thread([&] { transfers.pageGone(); });
    } else {
      transfers.pageGone();
    }
    // Without the page's end the write, never sent, would hold the wait to its limit.
    const auto limit = std::chrono::steady_clock::now() + 1min;
    EXPECT_FALSE(transfers.waitForWrites(limit));
    EXPECT_LT(std::chrono::steady_clock::now(), limit) << "the wait ended with the page";
    if (page.joinable()) page.join();
    transfers.dropWrites(std::chrono::steady_clock::now() + 1min);
    EXPECT_EQ(names(), std::set<std::string>{"kept.wav"});
    EXPECT_EQ(content("kept.wav"), "keep");
  }
}

}  // namespace
}  // namespace lumatrope
