// The command dispatcher: which names it takes, how arguments are decoded, and one answer per call.
#include "dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "blocking_pool.h"
#include "fake_midi.h"

namespace lumatrope {
namespace {

using nlohmann::json;

// Collects the answers of calls made in a test and waits for them.
class Answers {
 public:
  explicit Answers(std::size_t n) : answers_(n), counts_(n) {}

  Reply replyFor(std::size_t i) {
    return Reply([this, i](Answer a) {
      std::lock_guard lock(mutex_);
      answers_[i] = std::move(a);
      if (++counts_[i] == 1) ++answered_;
      changed_.notify_all();
    });
  }

  // Waits until every call has an answer. The bound only keeps a broken dispatcher from hanging the suite.
  bool waitAll() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return answered_ == answers_.size(); });
  }

  Answer at(std::size_t i) {
    std::lock_guard lock(mutex_);
    return answers_[i].value_or(Answer{false, "<no answer>"});
  }
  int count(std::size_t i) {
    std::lock_guard lock(mutex_);
    return counts_[i];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<Answer>> answers_;
  std::vector<int> counts_;
  std::size_t answered_ = 0;
};

struct Runtime {
  asio::thread_pool pool{4};
  BlockingPool network{4};
  // No sound card: the MIDI commands list and open nothing, whatever the machine has.
  MidiState midi{std::make_shared<midi::FakeMidi>()};
  Pending pending;
  UnsavedWork unsaved;
  Host host{pool, network, midi, pending, nullptr, &unsaved};
};

Call makeCall(std::string name, Payload payload, Reply reply) {
  return Call{std::move(name), std::move(payload), nullptr, std::move(reply)};
}

TEST(Dispatch, TakesExactlyTheSixCommandNames) {
  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {
      {"midi_inputs", true},
      {"midi_listen", true},
      {"midi_stop", true},
      {"update_check", true},
      {"update_install", true},
      {"unsaved_work", true},
      {"MIDI_STOP", false},
      {"Midi_stop", false},
      {"midi_stop ", false},
      {" midi_stop", false},
      {"midi", false},
      {"midi_", false},
      {"", false},
      {"midi_stopp", false},
      {std::string("midi_stop\0", 10), false},
      {"update", false},
      {"plugin:window|show", false},
  };
  Runtime rt;
  Answers answers(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Call call = makeCall(cases[i].name, json::object(), answers.replyFor(i));
    const bool taken = handle_invoke(call, rt.host);
    EXPECT_EQ(taken, cases[i].taken);
    // A refused call is left whole for the bridge, which answers it itself.
    if (!taken) {
      EXPECT_EQ(call.name, cases[i].name);
      call.reply.reject("command not found");
    }
  }
  ASSERT_TRUE(answers.waitAll());
  rt.pool.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(answers.count(i), 1) << cases[i].name;
    if (!cases[i].taken) {
      EXPECT_EQ(answers.at(i).text, "command not found");
    }
  }
}

TEST(Dispatch, DecodesDeclaredArgumentsStrictlyAndIgnoresTheRest) {
  struct Case {
    const char* what;
    const char* name;
    Payload payload;
    bool argumentError;  // rejected before the body; otherwise the body's own answer
  };
  const Case cases[] = {
      {"no names", "midi_listen", json::object(), true},
      {"names a string", "midi_listen", json{{"names", "Keystation"}}, true},
      {"names null", "midi_listen", json{{"names", nullptr}}, true},
      {"names with a number", "midi_listen", json{{"names", json::array({"a", 1})}}, true},
      {"arguments not an object", "midi_listen", json::array({"a"}), true},
      {"raw bytes", "midi_listen", std::vector<std::uint8_t>{1, 2, 3}, true},
      {"empty names means every port", "midi_listen", json{{"names", json::array()}}, false},
      {"a page `state` is ignored", "midi_listen", json{{"names", json::array({"a"})}, {"state", {{"open", 1}}}},
       false},
      {"midi_stop ignores arguments", "midi_stop", json{{"names", 5}, {"state", nullptr}}, false},
      {"midi_inputs ignores arguments", "midi_inputs", json{{"x", 1}}, false},
      {"a page `pending` is ignored", "update_install", json{{"pending", {{"version", "9.9.9"}}}}, false},
      {"a command without arguments takes raw bytes", "update_check", std::vector<std::uint8_t>{7}, false},
  };
  Runtime rt;
  Answers answers(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Call call = makeCall(cases[i].name, cases[i].payload, answers.replyFor(i));
    ASSERT_TRUE(handle_invoke(call, rt.host));
  }
  ASSERT_TRUE(answers.waitAll());
  rt.pool.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Answer a = answers.at(i);
    const std::string name = cases[i].name;
    EXPECT_EQ(a.ok, !cases[i].argumentError && name.rfind("midi", 0) == 0) << a.text;
    if (cases[i].argumentError) {
      EXPECT_EQ(a.text.rfind("invalid args `names` for command `midi_listen`: ", 0), 0u) << a.text;
    } else if (name == "midi_stop") {
      EXPECT_EQ(a.text, "null");
    } else if (name.rfind("midi", 0) == 0) {
      EXPECT_EQ(a.text, "[]");
    } else if (name == "update_install") {
      EXPECT_EQ(a.text, "There's no update to install");
    } else {
      // The test's host registers no updater.
      EXPECT_EQ(a.text, "The updater is not registered");
    }
  }
  EXPECT_TRUE(rt.midi.open.empty());
  EXPECT_FALSE(rt.pending.update.has_value());
}

TEST(Dispatch, EveryOneOfAThousandConcurrentCallsGetsExactlyOneAnswer) {
  // Bodies that succeed, fail, throw and are refused, spread over threads that call at once.
  const CommandTable table = {
      {"ok",
       [](const Args&, CommandContext&) {
         return Result::success(json{{"n", 1}});
       }},
      {"fails", [](const Args&, CommandContext&) { return Result::failure("no"); }},
      {"throws", [](const Args&, CommandContext&) -> Result { throw std::runtime_error("kaput"); }},
      {"decodes", [](const Args& args, CommandContext&) { return Result::success(args.stringList("names")); }},
  };
  const char* names[] = {"ok", "fails", "throws", "decodes", "unknown"};
  constexpr std::size_t kCalls = 1000;
  Runtime rt;
  Answers answers(kCalls);
  std::atomic<std::size_t> refused{0};
  std::vector<std::thread> callers;
  for (std::size_t t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (std::size_t i = t; i < kCalls; i += 4) {
        Payload payload = i % 10 == 3 ? json{{"names", json::array({"x"})}} : json{{"names", 1}};
        Call call = makeCall(names[i % 5], std::move(payload), answers.replyFor(i));
        if (!handle_invoke(call, rt.host, table)) {
          ++refused;
          call.reply.reject("not found");
        }
      }
    });
  }
  for (auto& c : callers) c.join();
  ASSERT_TRUE(answers.waitAll());
  rt.pool.join();
  EXPECT_EQ(refused.load(), kCalls / 5);
  for (std::size_t i = 0; i < kCalls; ++i) {
    ASSERT_EQ(answers.count(i), 1) << "call " << i;
    const Answer a = answers.at(i);
    switch (i % 5) {
      case 0:
        EXPECT_TRUE(a.ok && a.text == R"({"n":1})") << a.text;
        break;
      case 1:
        EXPECT_TRUE(!a.ok && a.text == "no") << a.text;
        break;
      case 2:
        EXPECT_TRUE(!a.ok && a.text == "command throws failed: kaput") << a.text;
        break;
      case 3:
        if (i % 10 == 3) {
          EXPECT_TRUE(a.ok && a.text == R"(["x"])") << a.text;
        } else {
          EXPECT_FALSE(a.ok);
        }
        break;
      case 4:
        EXPECT_TRUE(!a.ok && a.text == "not found");
        break;
    }
  }
}

// The page reports what a close would lose as it changes; the close question is asked from the last report, so
// reports made in quick succession must leave the newest, each answered before the next is handed over.
TEST(Dispatch, UnsavedWorkReportsApplyAtOnceInTheOrderTheyCame) {
  Runtime rt;
  const json reports[] = {
      {{"count", 1}, {"name", "Pad"}},  // a stroke
      {{"count", 0}, {"name", ""}},     // the save
      {{"count", 1}, {"name", "Pad"}},  // the next stroke
  };
  Answers answers(std::size(reports));
  for (std::size_t i = 0; i < std::size(reports); ++i) {
    Call call = makeCall("unsaved_work", reports[i], answers.replyFor(i));
    ASSERT_TRUE(handle_invoke(call, rt.host));
    EXPECT_EQ(answers.count(i), 1) << "answered before the next report is handed over";
    std::lock_guard lock(rt.unsaved.mutex);
    EXPECT_EQ(rt.unsaved.count, reports[i]["count"].get<std::size_t>()) << i;
    EXPECT_EQ(rt.unsaved.name, reports[i]["name"].get<std::string>()) << i;
  }
  for (std::size_t i = 0; i < std::size(reports); ++i) EXPECT_TRUE(answers.at(i).ok) << answers.at(i).text;
}

// Refusing a report for its name's size would leave the last count standing: the count is kept, and the
// name's first KiB, cut where no character is split.
TEST(Dispatch, AnUnsavedWorkReportKeepsItsCountAndAKiBOfItsName) {
  Runtime rt;
  std::string name = "a";
  for (int i = 0; i < 100'000; ++i) name += "\u00e9";
  Answers answers(1);
  Call call = makeCall("unsaved_work", json{{"count", 1}, {"name", name}}, answers.replyFor(0));
  ASSERT_TRUE(handle_invoke(call, rt.host));
  EXPECT_TRUE(answers.at(0).ok) << answers.at(0).text;
  std::lock_guard lock(rt.unsaved.mutex);
  EXPECT_EQ(rt.unsaved.count, 1u);
  EXPECT_EQ(rt.unsaved.name, name.substr(0, 1023));
}

TEST(Dispatch, AMalformedUnsavedWorkReportIsRefusedAndKeepsTheLastOne) {
  const json cases[] = {
      json::object(), {{"count", -1}, {"name", ""}}, {{"count", 1.5}, {"name", "Pad"}}, {{"count", "2"}, {"name", ""}},
      {{"count", 1}}, {{"count", 1}, {"name", 3}},
  };
  for (const json& payload : cases) {
    SCOPED_TRACE(payload.dump());
    Runtime rt;
    rt.unsaved.count = 2;
    Answers answers(1);
    Call call = makeCall("unsaved_work", payload, answers.replyFor(0));
    ASSERT_TRUE(handle_invoke(call, rt.host));
    EXPECT_EQ(answers.count(0), 1);
    EXPECT_FALSE(answers.at(0).ok);
    EXPECT_EQ(rt.unsaved.count, 2u);
  }
}

// Counts, in `ended`, each thread that marked itself and has since ended whole, its thread-local state freed: the
// part of a thread's end that comes after its last job, which a slow ending draws out.
void countThreadEnd(std::atomic<int>& ended) {
  struct Ending {
    std::atomic<int>* count = nullptr;
    ~Ending() {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (count) ++*count;
    }
  };
  thread_local Ending ending;
  ending.count = &ended;
}

// A thread still ending after the pool is gone would race whatever comes next (the process's exit handlers free the
// TLS library's per-thread state too), so a join, and the pool's end, wait for each thread's own end.
TEST(BlockingPool, AJoinAndThePoolsEndWaitUntilEveryThreadHasEndedWhole) {
  constexpr int kThreads = 3;
  for (const bool byItsEnd : {false, true}) {
    std::atomic<int> ended{0};
    // Each job of a round waits for the others, so every one has a thread of its own.
    std::latch first(kThreads), second(kThreads);
    std::latch* const together[] = {&first, &second};
    {
      BlockingPool pool(kThreads);
      for (int round = 1; round <= 2; ++round) {
        for (int i = 0; i < kThreads; ++i) {
          pool.post([&ended, &latch = *together[round - 1]] {
            countThreadEnd(ended);
            latch.arrive_and_wait();
          });
        }
        if (byItsEnd && round == 2) break;
        pool.join();
        EXPECT_EQ(ended.load(), round * kThreads) << "after join " << round;
      }
    }
    EXPECT_EQ(ended.load(), 2 * kThreads) << (byItsEnd ? "after the pool's end" : "after the joins");
  }
}

TEST(ReplyChannel, AnswersOnceWhateverTheBodyDoes) {
  std::vector<Answer> got;
  auto sink = [&got](Answer a) { got.push_back(std::move(a)); };
  {
    Reply r(sink);
    r.resolve(json{{"a", 1}});
    r.reject("late");
    r.resolve(2);
  }
  { Reply dropped(sink); }
  {
    Reply moved(sink);
    Reply into = std::move(moved);
    into.reject("from the new owner");
  }
  {
    // Text that is not UTF-8 cannot become JSON; the call still gets one answer.
    Reply r(sink);
    r.resolve(std::string("\xff\xfe"));
  }
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[0].ok);
  EXPECT_EQ(got[0].text, R"({"a":1})");
  EXPECT_FALSE(got[1].ok);
  EXPECT_EQ(got[1].text, "the command ended without an answer");
  EXPECT_EQ(got[2].text, "from the new owner");
  EXPECT_FALSE(got[3].ok);
}

}  // namespace
}  // namespace lumatrope
