// The MIDI commands over a fake backend: which ports a listen opens, what the log says, failures, the poisoned
// lock, and messages crossing from the input thread to the page in order. One test opens a real ALSA port.
#include <RtMidi.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatch.h"
#include "fake_midi.h"
#include "log.h"
#include "midi/commands.h"
#include "midi/names.h"
#include "shell/main_queue.h"
#include "shell/shell.h"

namespace lumatrope::midi {
namespace {

using nlohmann::json;

// The log lines written while it lives, read back from a scratch file.
class LogCapture {
 public:
  LogCapture() : file_(std::tmpfile()) { installLogger(std::make_unique<Logger>(nullptr, file_)); }
  ~LogCapture() {
    installLogger(std::make_unique<Logger>(nullptr, stdout));
    std::fclose(file_);
  }
  // The messages of the lines with the MIDI target, each with its level.
  std::vector<std::string> lines() {
    // The logger writes on a thread of its own.
    finishLog(std::chrono::minutes(1));
    std::fflush(file_);
    std::rewind(file_);
    std::vector<std::string> out;
    char buffer[4096];
    const std::string marker = "[lumatrope_lib::midi][";
    while (std::fgets(buffer, sizeof buffer, file_)) {
      std::string line = buffer;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      const auto at = line.find(marker);
      if (at != std::string::npos) out.push_back(line.substr(at + marker.size()));
    }
    std::fseek(file_, 0, SEEK_END);
    return out;
  }

 private:
  std::FILE* file_;
};

// A shell whose events take the program's real hop to the main thread and are recorded there as the page
// would receive them: the payload written out as JSON text.
class RecordingShell final : public Shell {
 public:
  void runOnMain(std::function<void()> task) override { queueOnMain(std::move(task)); }
  void emit(std::string event, json payload) override {
    queueOnMain([this, event = std::move(event), text = payload.dump()] {
      std::lock_guard lock(mutex_);
      received_.push_back(event + " " + text);
    });
  }
  Window* window(std::string_view) override { return nullptr; }

  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Runs the main context on this thread until `n` events have arrived; false when they never do.
  bool pumpUntil(std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (received().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> received_;
};

std::vector<std::string> names(const Result& r) { return r.value.get<std::vector<std::string>>(); }

TEST(MidiNames, DropTheChangingClientAndPortNumbersAndMendBytesThatAreNoUtf8) {
  struct Case {
    const char* system;
    const char* shown;
  };
  const Case cases[] = {
      {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
      {"Launchkey:Launchkey MIDI 1 20:1", "Launchkey:Launchkey MIDI 1"},
      {"Pad 128:15", "Pad"},
      {"Pad 20:", "Pad 20:"},
      {"Pad :0", "Pad :0"},
      {"Pad x20:0", "Pad x20:0"},
      {"20:0", "20:0"},
      {"Pad\t20:0", "Pad\t20:0"},
      {"", ""},
      {"Bad\xff\xfe name 24:0", "Bad\xef\xbf\xbd\xef\xbf\xbd name"},
      {"Cut \xe2\x82 24:0", "Cut \xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownName(c.system), c.shown) << c.system;
}

TEST(MidiNames, ListNotationEscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(listNotation({}), "[]");
  EXPECT_EQ(listNotation({"Pad", "Keys"}), R"(["Pad", "Keys"])");
  EXPECT_EQ(listNotation({"My \"big\" C:\\keys"}), R"(["My \"big\" C:\\keys"])");
  EXPECT_EQ(listNotation({"a\nb\tc\x1b"
                          "d\x7f"}),
            R"(["a\nb\tc\u{1b}d\u{7f}"])");
  EXPECT_EQ(listNotation({"Ünïcode ✓"}), R"(["Ünïcode ✓"])");
}

struct ListenCase {
  const char* what;
  std::vector<std::string> names;
  std::vector<std::string> answer;
  std::vector<std::string> opened;  // system names, in the order opened
};

class MidiListen : public testing::TestWithParam<ListenCase> {};

TEST_P(MidiListen, OpensEveryPortWhoseShownNameIsAskedForInListOrder) {
  const ListenCase& c = GetParam();
  auto backend = std::make_shared<FakeMidi>(
      std::vector<std::string>{"Pad 20:0", "Keys 24:0", "Pad 28:0", "keys 32:0", "Say \"hi\" 36:0"});
  MidiState state(backend);
  LogCapture log;
  const Result r = midi_listen(nullptr, state, c.names);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(names(r), c.answer);
  std::vector<std::string> opened;
  for (const auto& e : backend->events()) opened.push_back(e.substr(5));
  EXPECT_EQ(opened, c.opened);
  EXPECT_EQ(state.open.size(), c.opened.size());
  // Nothing but the one listening line: a name that matches nothing is not reported. The record writes the
  // notation's backslashes as the log writes every backslash.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO] MIDI: listening to " + escapeMessage(listNotation(c.answer))});
}

INSTANTIATE_TEST_SUITE_P(
    Matching, MidiListen,
    testing::Values(ListenCase{"every port for no names",
                               {},
                               {"Pad", "Keys", "Pad", "keys", "Say \"hi\""},
                               {"Pad 20:0", "Keys 24:0", "Pad 28:0", "keys 32:0", "Say \"hi\" 36:0"}},
                    ListenCase{"both ports of a shared name", {"Pad"}, {"Pad", "Pad"}, {"Pad 20:0", "Pad 28:0"}},
                    ListenCase{"a repeated entry opens nothing twice", {"Keys", "Keys"}, {"Keys"}, {"Keys 24:0"}},
                    ListenCase{"letter case counts", {"KEYS"}, {}, {}},
                    ListenCase{"the answer follows the port list",
                               {"Keys", "Pad"},
                               {"Pad", "Keys", "Pad"},
                               {"Pad 20:0", "Keys 24:0", "Pad 28:0"}},
                    ListenCase{"the system name is not the shown name", {"Pad 20:0"}, {}, {}},
                    ListenCase{"a quoted name", {"Say \"hi\""}, {"Say \"hi\""}, {"Say \"hi\" 36:0"}},
                    ListenCase{"a name of no port", {"Gone"}, {}, {}}),
    [](const testing::TestParamInfo<ListenCase>& info) {
      std::string name;
      for (const char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(MidiCommands, WithNoPortsListAndListenAnswerEmptyLists) {
  MidiState state(std::make_shared<FakeMidi>());
  LogCapture log;
  EXPECT_EQ(midi_inputs(state).value, json::array());
  const Result r = midi_listen(nullptr, state, {});
  EXPECT_EQ(r.value, json::array());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO] MIDI: listening to []"});
}

TEST(MidiCommands, InputsListEveryShownNameAndNamesThatAreNoUtf8StillMakeAnAnswer) {
  MidiState state(std::make_shared<FakeMidi>(std::vector<std::string>{"Pad 20:0", "Pad 28:0", "K\xc3 24:0"}));
  const Result r = midi_inputs(state);
  ASSERT_TRUE(r.ok);
  // The answer must be writable as JSON text, which a byte that is no UTF-8 would make impossible.
  EXPECT_EQ(r.value.dump(), "[\"Pad\",\"Pad\",\"K\xef\xbf\xbd\"]");
  EXPECT_TRUE(state.open.empty());

  // The mended name is the one the page sends back, and it opens the port.
  LogCapture log;
  const Result listened = midi_listen(nullptr, state, {"K\xef\xbf\xbd"});
  EXPECT_EQ(listened.value.dump(), "[\"K\xef\xbf\xbd\"]");
  EXPECT_EQ(state.open.size(), 1u);
}

TEST(MidiCommands, APortThatCannotBeOpenedCostsOnlyItsWarning) {
  auto backend = std::make_shared<FakeMidi>(std::vector<std::string>{"Pad 20:0", "Keys 24:0", "Pad 28:0"});
  backend->refuse("Keys 24:0", "device or resource busy");
  backend->refuse("Pad 28:0", "invalid port");
  MidiState state(backend);
  LogCapture log;
  const Result r = midi_listen(nullptr, state, {});
  EXPECT_EQ(names(r), (std::vector<std::string>{"Pad"}));
  EXPECT_EQ(backend->openCount(), 1u);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARN] MIDI: couldn't open Keys: device or resource busy",
                             "WARN] MIDI: couldn't open Pad: invalid port",
                             R"(INFO] MIDI: listening to ["Pad"])",
                         }));
}

TEST(MidiCommands, EachListenReplacesTheOpenSetAndStopEmptiesIt) {
  auto backend = std::make_shared<FakeMidi>(std::vector<std::string>{"Pad 20:0", "Keys 24:0"});
  MidiState state(backend);
  LogCapture log;
  EXPECT_EQ(names(midi_listen(nullptr, state, {})), (std::vector<std::string>{"Pad", "Keys"}));
  EXPECT_EQ(names(midi_listen(nullptr, state, {"Keys"})), (std::vector<std::string>{"Keys"}));
  // Unplugged between the page's listing and its listen: simply absent.
  backend->setPorts({"Pad 20:0"});
  EXPECT_EQ(names(midi_listen(nullptr, state, {"Pad", "Keys"})), (std::vector<std::string>{"Pad"}));
  const Result stopped = midi_stop(state);
  ASSERT_TRUE(stopped.ok);
  EXPECT_TRUE(stopped.value.is_null());
  EXPECT_TRUE(state.open.empty());
  // Every close, in the order of opening, comes before the next open.
  EXPECT_EQ(backend->events(), (std::vector<std::string>{
                                   "open Pad 20:0",
                                   "open Keys 24:0",
                                   "close Pad 20:0",
                                   "close Keys 24:0",
                                   "open Keys 24:0",
                                   "close Keys 24:0",
                                   "open Pad 20:0",
                                   "close Pad 20:0",
                               }));
  EXPECT_EQ(backend->send("Pad 20:0", {0xf8}), 0);
  // After a stop the next listen works as at start.
  EXPECT_EQ(names(midi_listen(nullptr, state, {})), (std::vector<std::string>{"Pad"}));
}

TEST(MidiCommands, AFailureInsideTheLockPoisonsListenAndStopButNotTheListing) {
  auto backend = std::make_shared<FakeMidi>(std::vector<std::string>{"Pad 20:0"});
  MidiState state(backend);
  LogCapture log;
  ASSERT_TRUE(midi_listen(nullptr, state, {}).ok);
  backend->failNextListing();
  EXPECT_THROW(midi_listen(nullptr, state, {}), std::logic_error);
  EXPECT_TRUE(state.poisoned);
  // The lock is free again, and nothing is closed or opened any more.
  const auto before = backend->events();
  for (int i = 0; i < 2; ++i) {
    const Result listen = midi_listen(nullptr, state, {});
    EXPECT_FALSE(listen.ok);
    EXPECT_EQ(listen.error, "poisoned lock: another task failed inside");
    const Result stop = midi_stop(state);
    EXPECT_FALSE(stop.ok);
    EXPECT_EQ(stop.error, "poisoned lock: another task failed inside");
  }
  EXPECT_EQ(backend->events(), before);
  const Result inputs = midi_inputs(state);
  ASSERT_TRUE(inputs.ok);
  EXPECT_EQ(names(inputs), (std::vector<std::string>{"Pad"}));
}

TEST(MidiCommands, TheCommandFailureReachesThePageThroughDispatch) {
  asio::thread_pool pool{2};
  BlockingPool network{4};
  auto backend = std::make_shared<FakeMidi>(std::vector<std::string>{"Pad 20:0"});
  MidiState midi(backend);
  Pending pending;
  Host host{pool, network, midi, pending};
  LogCapture log;
  // One call at a time, each answered before the next is made.
  auto call = [&](const char* name) {
    std::promise<Answer> answered;
    auto answer = answered.get_future();
    Call c{name, json{{"names", json::array()}}, nullptr, Reply([&](Answer a) { answered.set_value(std::move(a)); })};
    EXPECT_TRUE(handle_invoke(c, host));
    return answer.get();
  };
  backend->failNextListing();
  EXPECT_EQ(call("midi_listen").text, "command midi_listen failed: the sequencer went away");
  EXPECT_EQ(call("midi_stop").text, "poisoned lock: another task failed inside");
  const Answer inputs = call("midi_inputs");
  EXPECT_TRUE(inputs.ok);
  EXPECT_EQ(inputs.text, R"(["Pad"])");
  pool.join();
}

TEST(MidiInput, TenThousandMessagesReachThePageInTheOrderTheyArrived) {
  auto backend = std::make_shared<FakeMidi>(std::vector<std::string>{"Keys 24:0"});
  MidiState state(backend);
  RecordingShell shell;
  LogCapture log;
  ASSERT_EQ(names(midi_listen(&shell, state, {})), (std::vector<std::string>{"Keys"}));

  // Every kind of message passes, of every length, the empty one of a long-message error included.
  constexpr int kMessages = 10'000;
  auto message = [](int i) -> std::vector<std::uint8_t> {
    switch (i % 5) {
      case 0:
        return {0x90, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>((i / 128) % 128)};
      case 1:
        return {0xf8};
      case 2:
        return {0xc3, static_cast<std::uint8_t>(i % 128)};
      case 3:
        return {0xf0, 0x7e, static_cast<std::uint8_t>(i % 128), 0xf7};
      default:
        return {};
    }
  };
  std::thread input([&] {
    for (int i = 0; i < kMessages; ++i) backend->send("Keys 24:0", message(i));
  });
  ASSERT_TRUE(shell.pumpUntil(kMessages));
  input.join();
  const auto received = shell.received();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) {
    ASSERT_EQ(received[i], "midi " + json(message(i)).dump()) << "message " << i;
  }
  EXPECT_EQ(received[0], "midi [144,0,0]");
  EXPECT_EQ(received[4], "midi []");
  EXPECT_EQ(received[kMessages - 2], "midi [240,126,14,247]");
}

TEST(MidiInput, ClosingPortsNeverWaitsForTheMainThread) {
  // The main context does not run while the ports are closed: an input callback that waited for it would hold
  // the input thread, and closing, which waits for that thread, would never end.
  auto backend = std::make_shared<FakeMidi>(std::vector<std::string>{"Keys 24:0"});
  MidiState state(backend);
  RecordingShell shell;
  LogCapture log;
  ASSERT_TRUE(midi_listen(&shell, state, {}).ok);
  std::atomic<bool> running{true};
  std::atomic<int> delivered{0};
  std::thread input([&] {
    while (running) delivered += backend->send("Keys 24:0", {0xfe});
  });
  while (delivered < 100) std::this_thread::yield();
  ASSERT_TRUE(midi_stop(state).ok);
  EXPECT_EQ(backend->send("Keys 24:0", {0xfe}), 0);
  running = false;
  input.join();
  // What was delivered before the close still arrives, and nothing after it.
  ASSERT_TRUE(shell.pumpUntil(static_cast<std::size_t>(delivered.load())));
  EXPECT_EQ(shell.received().size(), static_cast<std::size_t>(delivered.load()));
}

TEST(MidiSystem, WithoutASequencerThereAreNoInputsAndListeningOpensNothing) {
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
  MidiState state;
  LogCapture log;
  EXPECT_EQ(midi_inputs(state).value, json::array());
  EXPECT_EQ(midi_listen(nullptr, state, {}).value, json::array());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO] MIDI: listening to []"});
}

TEST(MidiSystem, AVirtualAlsaPortIsListedOpenedAndHeard) {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq), so no MIDI port can be made";
  }
  RtMidiOut out(RtMidi::LINUX_ALSA, "Lumatrope test");
  out.openVirtualPort("Test keys");
  MidiState state;
  const auto listed = names(midi_inputs(state));
  ASSERT_NE(std::find(listed.begin(), listed.end(), "Lumatrope test:Test keys"), listed.end());
  RecordingShell shell;
  LogCapture log;
  EXPECT_EQ(names(midi_listen(&shell, state, {"Lumatrope test:Test keys"})),
            (std::vector<std::string>{"Lumatrope test:Test keys"}));
  // The subscription may take a moment to carry events; notes are sent until one arrives.
  std::vector<unsigned char> note{0x99, 36, 127};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shell.received().empty() && std::chrono::steady_clock::now() < end) {
    out.sendMessage(&note);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  ASSERT_FALSE(shell.received().empty());
  EXPECT_EQ(shell.received()[0], "midi [153,36,127]");
  EXPECT_TRUE(midi_stop(state).ok);
}

}  // namespace
}  // namespace lumatrope::midi
