// An update in the desktop window, against a loopback HTTPS server of the test's own whose download the test holds
// back as long as it likes: whatever became unsaved or was kept since the install was agreed is asked about before
// the program ends, and otherwise the new version takes the program's place and starts. The test build's dialog
// hook answers every question (Cancel where $HOME/cancel holds the question's first words) and writes it to
// $HOME/asked; a script in the page presses "Update and restart" on F9 and logs a mark on F8, so that the test
// knows the page's reports before a key have reached the host.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "launch_support.h"
#include "update_support.h"

namespace lumatrope::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kManifestPath = "/updates/lumatrope.json";
constexpr const char* kPackagePath = "/download/lumatrope-2.0.0";
// The new version: it leaves the arguments it was started with in its home.
const std::string kPackage = "#!/bin/sh\necho \"$*\" > \"$HOME/new-version\"\n";

// The page's own question at the press, and the host's before the end, which isolates the name as the close
// question does.
const std::string kAskedAtThePress = "Update and discard unsaved changes to \u201cUntitled\u201d?\n";
const std::string kAskedBeforeTheEnd = "Update and discard unsaved changes to \u201c\u2068Untitled\u2069\u201d?\n";
const std::string kAskedAtTheClose = "Quit and discard unsaved changes to \u201c\u2068Untitled\u2069\u201d?\n";

constexpr const char* kPageScript = R"((() => {
  const log = (message) => window.__LUMATROPE_HOST__.invoke('plugin:log|log', { level: 3, message });
  const install = () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Update and restart');
  let ready = false;
  let marks = 0;
  setInterval(() => {
    const button = install();
    const now = !!button && !button.disabled;
    if (now && !ready) log('update test: button ready');
    ready = now;
  }, 100);
  window.addEventListener('keydown', (e) => {
    if (e.key === 'F9') {
      const button = install();
      log(button && !button.disabled ? 'update test: pressed' : 'update test: no button to press');
      button?.click();
    }
    if (e.key === 'F8') log(`update test: mark ${++marks}`);
  }, true);
})();
)";

struct Scratch {
  fs::path path;
  Scratch() {
    std::string tmpl = (fs::path(::testing::TempDir()) / "update-desktop-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

enum class During { Nothing, Stroke, CloseAnsweredCancel };

struct Row {
  const char* name;
  bool unsavedAtThePress;
  During during;
  const char* cancel;  // the first words of the questions answered Cancel, or none
  std::string asked;   // every question, in order
  bool installs;       // else the program runs on, and a second press installs
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class UpdateWhileUnsaved : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.connected()) << "no X server; run under xvfb-run -a"; }

  // A pencil stroke in the frame editor's canvas, where the pencil is the tool at start.
  void stroke(::Window w) {
    x_.press(w, 300, 520);
    for (int i = 1; i <= 12; ++i) {
      x_.pointTo(w, 300 + 20 * i, 520 + 6 * (i % 4));
      std::this_thread::sleep_for(20ms);
    }
    x_.release();
  }

  // Every call the page made before the key has been applied by the host once the mark is in its log.
  void markAndWait(Program& program) {
    const std::string mark = "update test: mark " + std::to_string(++marks_) + "\n";
    x_.keys({"F8"});
    ASSERT_TRUE(program.waitFor(mark, kLimit)) << program.output();
  }

  XServer& x_ = sharedX();
  int marks_ = 0;
};

TEST_P(UpdateWhileUnsaved, AsksBeforeTheEndAboutWhatWasNotAgreedOrInstalls) {
  const Row& row = GetParam();
  Scratch scratch;
  TestKey key = TestKey::generate();
  HttpsServer server;
  nlohmann::json manifest = {
      {"version", "2.0.0"},
      {"notes", "Smoother morphs."},
      {"platforms", {{"linux-x86_64", {{"url", server.url(kPackagePath)}, {"signature", key.sign(kPackage)}}}}}};
  Route held{200, "OK", manifest.dump()};
  held.held = true;
  server.serve(kManifestPath, held);
  held.body = kPackage;
  server.serve(kPackagePath, held);
  std::ofstream(scratch.path / "ca.pem") << server.certificatePem();
  std::ofstream(scratch.path / "page.js") << kPageScript;
  // A copy of the program, which the update replaces.
  const fs::path program = scratch.path / "bin" / "lumatrope";
  fs::create_directories(program.parent_path());
  fs::copy_file(LUMATROPE_TEST_WORKSPACE, program);

  Program run(program.string(),
              [&](const fs::path& home) {
                if (row.cancel) std::ofstream(home / "cancel") << row.cancel;
              },
              {},
              {"LUMATROPE_TEST_WATCHDOG_MS=3600000", "LUMATROPE_TEST_UPDATE_ENDPOINT=" + server.url(kManifestPath),
               "LUMATROPE_TEST_UPDATE_PUBKEY=" + key.publicKeyConfig(),
               "LUMATROPE_TEST_UPDATE_CA=" + (scratch.path / "ca.pem").string(),
               "LUMATROPE_TEST_SCRIPT=" + (scratch.path / "page.js").string()});
  const fs::path home = run.home();
  const auto told = [&](const std::string& report) { return readAll(home / "unsaved") == report; };
  std::optional<::Window> w;
  ASSERT_TRUE(eventually([&] { return (w = x_.find("Lumatrope")) && x_.viewable(*w); })) << run.output();
  ASSERT_TRUE(run.waitFor("][INFO] Startup (ms): script ", kLimit)) << run.output();
  ASSERT_TRUE(eventually([&] { return told("0 \n"); })) << run.output();
  if (row.unsavedAtThePress) {
    // A stroke the page was not yet listening for is lost, so it is made again until the host has heard of one.
    ASSERT_TRUE(eventually([&] {
      stroke(*w);
      return eventually([&] { return told("1 Untitled\n"); }, 10s);
    })) << run.output();
  }

  server.release(kManifestPath);
  ASSERT_TRUE(run.waitFor("update test: button ready\n", kLimit))
      << server.count(kManifestPath) << " manifest requests\n"
      << run.output();
  // The pointer over the window (which gives it the keys) on the table area, where a click edits nothing.
  x_.click(*w, 640, 300);
  x_.keys({"F9"});
  ASSERT_TRUE(run.waitFor("update test: pressed\n", kLimit)) << run.output();
  ASSERT_TRUE(eventually([&] { return server.count(kPackagePath) == 1; })) << "no download\n" << run.output();

  switch (row.during) {
    case During::Nothing:
      break;
    case During::Stroke:
      stroke(*w);
      ASSERT_NO_FATAL_FAILURE(markAndWait(run));
      break;
    case During::CloseAnsweredCancel:
      x_.close(*w);
      ASSERT_TRUE(eventually([&] { return readAll(home / "asked").find(kAskedAtTheClose) != std::string::npos; }))
          << readAll(home / "asked") << run.output();
      EXPECT_TRUE(x_.viewable(*w)) << "Cancel keeps the window";
      break;
  }
  EXPECT_EQ(readAll(home / "new-version"), "") << "nothing is installed before the download has ended";
  server.release(kPackagePath);

  if (!row.installs) {
    // Kept: the banner is offered again, the update still pending, and the program runs on.
    ASSERT_TRUE(eventually([&] { return run.count("update test: button ready\n") == 2; })) << run.output();
    EXPECT_EQ(readAll(home / "asked"), row.asked);
    EXPECT_EQ(run.wait(0ms), std::nullopt) << "the program runs on";
    EXPECT_EQ(readAll(home / "new-version"), "");
    EXPECT_EQ(readAll(program), readAll(LUMATROPE_TEST_WORKSPACE)) << "the program was replaced";
    // The next press asks about the unsaved stroke at the press, and that agreed, the install goes ahead.
    fs::remove(home / "cancel");
    x_.keys({"F9"});
    ASSERT_TRUE(run.waitFor("update test: pressed\n", kLimit)) << run.output();
  }
  EXPECT_EQ(run.wait(kLimit), std::optional<int>(0)) << run.output();
  EXPECT_EQ(readAll(home / "asked"), row.installs ? row.asked : row.asked + kAskedAtThePress);
  EXPECT_EQ(readAll(program), kPackage);
  EXPECT_TRUE(eventually([&] { return readAll(home / "new-version") == "\n"; })) << "the new version never started";
}

INSTANTIATE_TEST_SUITE_P(Rows, UpdateWhileUnsaved,
                         ::testing::Values(Row{"NothingUnsavedThenAStrokeDuringTheDownload", false, During::Stroke,
                                               "Update", kAskedBeforeTheEnd, false},
                                           Row{"ACloseAnsweredCancelDuringTheDownload", true,
                                               During::CloseAnsweredCancel, "Quit",
                                               kAskedAtThePress + kAskedAtTheClose + kAskedBeforeTheEnd, true},
                                           Row{"AgreedAtThePressThenAFurtherStroke", true, During::Stroke, nullptr,
                                               kAskedAtThePress + kAskedBeforeTheEnd, true},
                                           Row{"AStrokeBeforeThePressAgreedAndNothingAfter", true, During::Nothing,
                                               nullptr, kAskedAtThePress, true},
                                           Row{"NothingUnsavedAtAll", false, During::Nothing, nullptr, "", true}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumatrope::testing
