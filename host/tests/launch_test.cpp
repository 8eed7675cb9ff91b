// The built program on a virtual X server: start-up line, window shown by the page or by the watchdog, the
// close question, and exit code 0 when the window is closed. A busy machine may take long over any step, so
// every wait has a limit of minutes, and where the page is to show the window itself the test build's watchdog
// waits longer than any test: a window on screen was shown by the page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>

#include "launch_support.h"
#include "session_support.h"
#include "strip_watch.h"

namespace lumatrope::testing {
namespace {

using namespace std::chrono_literals;

const std::string kStartLine = "][lumatrope_lib][INFO] Lumatrope 1.0.1 starting (";
const std::string kWarning = "][lumatrope_lib][WARN] The page didn't show the window; showing it anyway";

class Launch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.connected()) << "no X server; run under xvfb-run -a"; }

  // Closes the window as a window manager would and expects the process to end with 0.
  void closeAndExpectZero(Program& program, ::Window w) {
    x_.close(w);
    EXPECT_EQ(program.wait(kLimit), std::optional<int>(0)) << program.output();
  }

  XServer& x_ = sharedX();
};

TEST_F(Launch, ThePageReachesEveryServiceShowsTheWindowAndClosingItExitsWithZero) {
  // A music folder set up as the XDG user folders name it, where the first save dialog opens.
  Program program(LUMATROPE_TEST_SHOWS,
                  [](const std::filesystem::path& home) {
                    std::filesystem::create_directories(home / "config");
                    std::filesystem::create_directories(home / "My Music");
                    std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/My Music\"\n";
                  },
                  {}, {kPatientWatchdog});
  // Shown long before the watchdog's moment: the page showed the window itself (every bridge check passed).
  const auto w = waitViewable(x_, kLimit);
  ASSERT_TRUE(w) << program.output();
  EXPECT_EQ(x_.size(*w), (std::pair{1280, 820}));
  EXPECT_EQ(x_.minimumSize(*w), (std::pair{720, 560}));
  ASSERT_TRUE(program.waitFor(kStartLine, kLimit)) << program.output();
  EXPECT_EQ(program.count(kStartLine), 1) << program.output();
  EXPECT_EQ(program.count(kWarning), 0) << program.output();
  // Standard output and the log file hold the same lines.
  const std::string out = program.output();
  const std::string file = readAll(program.logFile());
  const auto line = out.substr(out.rfind('\n', out.find(kStartLine)) + 1);
  EXPECT_NE(file.find(line.substr(0, line.find('\n') + 1)), std::string::npos) << file;
  // The page's round trips through the services left their traces.
  EXPECT_EQ(program.count("][webview::check.js:60][INFO] page line\n"), 1) << out;
  EXPECT_EQ(readAll(program.home() / "library" / "saved.wav"), std::string(1, '\0'));
  // The first save dialog opened in the music folder, not where the program was started; the next one in the
  // folder the first saved to.
  EXPECT_EQ(readAll(program.home() / "save-folders"),
            (program.home() / "My Music").string() + "\n" + (program.home() / "library").string() + "\n");
  EXPECT_EQ(readAll(program.home() / "library" / "sub" / "b.wav"), "\x01\x02\x03");
  // Nothing past a NUL reached outside the chosen folder.
  for (const char* name : {"evil", "made", "library/x", "library/y", "library/z"}) {
    EXPECT_FALSE(std::filesystem::exists(program.home() / name)) << name;
  }
  // The hostile calls after it (the page's table) were each refused, and the host lived through them.
  EXPECT_TRUE(program.waitFor("][webview][INFO] hostile calls refused\n", kLimit)) << program.output();
  // Before them, a table's bytes went through whole, and the small calls around it kept their order, as a
  // small one did behind a large one.
  EXPECT_EQ(readAll(program.home() / "library" / "table.wav").size(), 2u * 1024 * 1024);
  const std::string output = program.output();
  std::size_t at = 0;
  for (int i = 1; i <= 8; ++i) {
    const std::size_t next = output.find("][webview][INFO] in order " + std::to_string(i) + "\n");
    EXPECT_TRUE(next != std::string::npos && next >= at) << "line " << i << " out of order in\n" << output;
    at = next == std::string::npos ? at : next;
  }
  closeAndExpectZero(program, *w);
}

// File bytes cross as binary both ways, exactly; each token works once, only for its file and only from the
// program's own page; and no Blob body reaches the host, which would fault reading it.
TEST_F(Launch, FileBytesCrossExactlyAndTheTransferTokensHoldUnderMisuse) {
  const auto inByte = [](std::size_t i) { return static_cast<char>((i * 131 + (i >> 9)) & 255); };
  const auto outByte = [](std::size_t i) { return static_cast<char>((i * 7 + (i >> 11) + 3) & 255); };
  const auto patterned = [](std::size_t size, const auto& byte) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = byte(i);
    return bytes;
  };
  Program program(LUMATROPE_TEST_TRANSFER, [&](const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "library");
    std::ofstream(home / "library" / "in.bin", std::ios::binary) << patterned(5 * 1024 * 1024 + 7, inByte);
    std::ofstream(home / "library" / "16.bin", std::ios::binary) << patterned(16 * 1024 * 1024, inByte);
  });
  ASSERT_TRUE(program.waitFor("][webview][INFO] transfer checks passed\n", kLimit)) << program.output();
  const std::filesystem::path library = program.home() / "library";
  EXPECT_TRUE(readAll(library / "out.bin") == patterned(9 * 1024 * 1024 + 5, outByte)) << "pieces in order, exactly";
  EXPECT_EQ(readAll(library / "once.bin"), "\x01\x02") << "nothing of the piece sent after the last";
  EXPECT_EQ(readAll(library / "empty.bin"), "");
  EXPECT_EQ(readAll(library / "a.bin"), "\x02\x02");
  EXPECT_EQ(readAll(library / "c.bin"), "\x03\x03\x03");
  EXPECT_EQ(readAll(library / "frame.bin"), "\x04\x04\x04\x04") << "the page's bytes, none of the other origin's";
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(library)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"in.bin", "16.bin", "out.bin", "empty.bin", "a.bin", "c.bin", "frame.bin",
                                          "used.bin", "once.bin"}))
      << "no half-written file is left behind";
  EXPECT_EQ(program.count("][ERROR]"), 0) << program.output();
}

TEST_F(Launch, AWindowThePageNeverShowsIsShownByTheWatchdogWithOneWarning) {
  // Long enough that the window is still hidden when the start line has been seen, on any machine.
  Program program(LUMATROPE_TEST_SILENT, {}, {}, {"LUMATROPE_TEST_WATCHDOG_MS=30000"});
  ASSERT_TRUE(program.waitFor(kStartLine, kLimit)) << program.output();
  const auto hidden = x_.find("Lumatrope");
  ASSERT_TRUE(hidden) << "the window exists from the start, hidden";
  EXPECT_FALSE(x_.viewable(*hidden));
  const auto w = waitViewable(x_, kLimit);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor(kWarning, kLimit)) << program.output();
  const std::string out = program.output();
  EXPECT_LT(out.find(kStartLine), out.find(kWarning));
  EXPECT_EQ(program.count(kStartLine), 1);
  EXPECT_EQ(program.count(kWarning), 1);
  closeAndExpectZero(program, *w);
}

TEST_F(Launch, TheRealPageMountsItsWorkspaceShowsTheWindowItselfAndClosingItExitsWithZero) {
  // The watchdog of the program itself keeps its 4 s, which a busy machine's page start may pass: whether the page
  // shows the window itself is the test build's to check (below).
  Program program(LUMATROPE_PROGRAM);
  const auto w = waitViewable(x_, kLimit);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor(kStartLine, kLimit)) << program.output();
  EXPECT_EQ(program.count(kStartLine), 1) << program.output();
  // The window shows the program's icon, at the size the window manager asks for most.
  const auto icons = x_.iconSizes(*w);
  EXPECT_NE(std::find(icons.begin(), icons.end(), std::pair{32, 32}), icons.end()) << icons.size() << " icons";
  // The process keeps the program's name, by which it is found.
  EXPECT_EQ(readAll("/proc/" + std::to_string(program.pid()) + "/comm"), "lumatrope\n");
  // The page's one timing line, through the logging bridge (late on a loaded machine): the workspace was mounted, then
  // the window coloured and shown by the page, and the first frame drawn after it.
  const std::string timing = "][INFO] Startup (ms): script ";
  ASSERT_TRUE(program.waitFor(timing, kLimit)) << program.output();
  const std::string out = program.output();
  const auto line = out.substr(out.find(timing), out.find('\n', out.find(timing)) - out.find(timing));
  for (const char* step :
       {", mounted ", ", effects ", ", window api ", ", background ", ", shown ", ", first frame ", "; total "}) {
    EXPECT_NE(line.find(step), std::string::npos) << step << " missing from " << line;
  }
  EXPECT_LT(line.find(", mounted "), line.find(", shown ")) << line;
  EXPECT_EQ(program.count("][ERROR]"), 0) << program.output();
  // The module compiled as it streamed in: the asset scheme answered with its type, so no slower fallback.
  EXPECT_EQ(program.count("wasm streaming compile failed"), 0) << program.output();
  // Xvfb has no GPU behind it: the web view paints without compositing through the software GL.
  EXPECT_EQ(program.count("Only a software GL renderer is available: pages are painted without GPU compositing"), 1)
      << program.output();
  closeAndExpectZero(program, *w);
}

// Writes entries into the web view's local storage for the program's own page, before the program starts.
void seedPageStorage(const std::filesystem::path& home,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
  const auto folder = home / "data" / "lumatrope" / "localstorage";
  std::filesystem::create_directories(folder);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder / "lumatrope_localhost_0.localstorage").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON "
                         "CONFLICT FAIL)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (const auto& [key, value] : entries) {
    // The web view keeps values as UTF-16 (little-endian); these are ASCII.
    std::string utf16;
    for (const char c : value) utf16 += {c, '\0'};
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES (?, ?)", -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, utf16.data(), static_cast<int>(utf16.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
}

// The web view's own zoom applies the interface size: the library's right edge and the side panel's left edge
// stand at the stored widths times the size, scaled once, with the panels' content filling them. The narrowest
// widths (160 and 310) leave the centre its 360 px at 150 % in the 1280 px window, so neither column folds.
TEST_F(Launch, TheRealPageScalesItsColumnsOnceAtOtherInterfaceSizes) {
  for (const auto& [text, scale] : {std::pair{"0.75", 0.75}, std::pair{"1.5", 1.5}}) {
    SCOPED_TRACE(text);
    // The program itself: the web view keeps the page's storage under the program's name.
    Program program(LUMATROPE_PROGRAM, [text = std::string(text)](const std::filesystem::path& home) {
      seedPageStorage(home, {{"lumatrope.uiScale", text},
                             {"lumatrope.theme", "midnight"},
                             {"lumatrope.layout", R"({"libWidth":160,"sideWidth":310})"}});
    });
    const auto w = waitViewable(x_, kLimit);
    ASSERT_TRUE(w) << program.output();
    ASSERT_TRUE(program.waitFor("][INFO] Startup (ms): ", kLimit)) << program.output();
    const auto [width, height] = x_.size(*w);
    // Through the library's empty area and the frame editor's canvas, 100 px above the audition bar. The panels are
    // drawn in the panel colour, the editor's body around its canvas in the darker page colour.
    const int y = height - static_cast<int>((52 + 100) * scale);
    const int libEdge = static_cast<int>(160 * scale) - 1;
    const int sideEdge = width - static_cast<int>(310 * scale);
    const auto columnsAt = [&](const std::vector<unsigned long>& row) {
      const auto panel = row[2];
      return row[libEdge] == panel && row[libEdge + 1] != panel && row[sideEdge] == panel &&
             row[sideEdge - 1] != panel && row[sideEdge - 1] == row[libEdge + 1];
    };
    std::vector<unsigned long> row;
    // The zoom and the layout after it land some frames after the start line.
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (!(row.size() == static_cast<std::size_t>(width) && columnsAt(row)) &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
      row = x_.row(*w, y);
    }
    ASSERT_EQ(row.size(), static_cast<std::size_t>(width));
    std::ostringstream seen;
    for (const int x : {2, libEdge, libEdge + 1, sideEdge - 1, sideEdge})
      seen << x << ": " << std::hex << row[x] << std::dec << "  ";
    EXPECT_TRUE(columnsAt(row)) << seen.str();
    closeAndExpectZero(program, *w);
  }
}

// Polls `done` every 50 ms for up to `limit`.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The page's select popups are drawn by the host at the page's interface size: GTK gives their items the height of
// the desktop's at 100 %, half as much again at 150 %; and choosing an item reaches the page.
TEST_F(Launch, ASelectPopupFollowsThePagesInterfaceSize) {
  std::map<std::string, int> heights;
  for (const auto& [text, zoom] : {std::pair{"1", 1.0}, std::pair{"1.5", 1.5}}) {
    SCOPED_TRACE(text);
    Program program(LUMATROPE_TEST_SHOWS, {}, {}, {std::string("LUMATROPE_TEST_MODE=menu ") + text});
    const auto w = waitViewable(x_, 20s);
    ASSERT_TRUE(w) << program.output();
    ASSERT_TRUE(program.waitFor("][webview][INFO] menu page ready\n", 20s)) << program.output();
    // The select stands at (20, 20), 160 × 24 CSS pixels, which the zoom scales.
    const std::filesystem::path measured = program.home() / "option-menu-item";
    x_.click(*w, static_cast<int>(100 * zoom), static_cast<int>(32 * zoom));
    ASSERT_TRUE(within(10s, [&] { return !readAll(measured).empty(); })) << program.output();
    heights[text] = std::stoi(readAll(measured));
    // The popup opens on the chosen "256"; two down and Return choose "1024".
    x_.keys({"Down"});
    x_.keys({"Down"});
    x_.keys({"Return"});
    EXPECT_TRUE(program.waitFor("][webview][INFO] chosen 1024\n", 10s)) << program.output();
    closeAndExpectZero(program, *w);
  }
  ASSERT_GT(heights["1"], 0);
  const double ratio = static_cast<double>(heights["1.5"]) / heights["1"];
  EXPECT_TRUE(ratio >= 1.35 && ratio <= 1.65) << heights["1"] << " px at 100 %, " << heights["1.5"] << " px at 150 %";
}

// A select of 100,000 options, one with a 1 MB label: the popup opens on the chosen option with the ones around it
// and a "…" on each side, its labels cut, a choice from it reaches the right option, and one closed by a click
// leaves the main loop answering. The main loop's longest stalls are `make bench` lines.
TEST_F(Launch, ASelectOf100000OptionsOpensOnTheOptionsAroundTheChosenOne) {
  Program program(LUMATROPE_TEST_SHOWS, {}, {}, {"LUMATROPE_TEST_MODE=long menu"});
  const auto w = waitViewable(x_, 60s);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor("][webview][INFO] menu page ready\n", 60s)) << program.output();
  const std::filesystem::path measured = program.home() / "option-menu-items";
  x_.click(*w, 100, 32);
  ASSERT_TRUE(within(60s, [&] { return !readAll(measured).empty(); })) << program.output();
  std::istringstream figures(readAll(measured));
  int items = 0, longest = 0;
  figures >> items >> longest;
  // The options around the chosen one and a "…" on each side: far fewer than GDK can't lay out at 2 × (about 680).
  EXPECT_GE(items, 50);
  EXPECT_LE(items, 202);
  EXPECT_LE(longest, 256);
  // The popup opens on "Frame 50000"; one down is the option of the long label.
  x_.keys({"Down"});
  x_.keys({"Return"});
  EXPECT_TRUE(program.waitFor("][webview][INFO] chosen v50001 ", 60s)) << program.output();
  // Open again and closed by a click on one of its items: the main loop, timed from here by pings, answers all along
  // (the popup's own opening is a `make bench` line); a second is far past what a loaded machine adds.
  const auto menus = [&] {
    auto found = x_.viewableOfType("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    for (::Window m : x_.viewableOfType("_NET_WM_WINDOW_TYPE_POPUP_MENU")) found.push_back(m);
    return found;
  };
  ASSERT_TRUE(within(60s, [&] { return menus().empty(); }));
  x_.click(*w, 100, 32);
  ASSERT_TRUE(within(60s, [&] { return !menus().empty(); })) << program.output();
  const ::Window menu = menus().front();
  const auto [width, height] = x_.size(menu);
  PingWatch watch(*w);
  x_.click(menu, width / 2, height / 2);
  EXPECT_TRUE(within(60s, [&] { return program.count("][webview][INFO] chosen v") == 2; })) << program.output();
  EXPECT_TRUE(within(60s, [&] { return menus().empty(); }));
  std::this_thread::sleep_for(2s);
  const auto longestPingMs = watch.stop();
  ASSERT_TRUE(longestPingMs) << "the window answered no ping";
  EXPECT_LT(*longestPingMs, 1000) << "the main loop held " << *longestPingMs << " ms";
  closeAndExpectZero(program, *w);
}

// A flood of the page's log calls of every kind, many in flight, rotates the file many times over: the folder keeps its
// bound, and its files, oldest first, hold an unbroken run of the flood's records in the page's order up to its last.
TEST_F(Launch, AFloodOfLogCallsLeavesAnUnbrokenRunOfRecordsInOrderInTheFolder) {
  Program program(LUMATROPE_TEST_SHOWS, {}, {}, {"LUMATROPE_TEST_MODE=log flood 3"});
  const auto w = waitViewable(x_, 60s);
  ASSERT_TRUE(w) << program.output();
  const std::string marker = "][webview][INFO] flood figures ";
  ASSERT_TRUE(program.waitFor(marker, kLimit)) << program.output().substr(0, 2000);
  const std::string out = program.output();
  const std::size_t at = out.find(marker) + marker.size();
  const std::string figures = out.substr(at, out.find('\n', at) - at);
  const std::smatch last = [&] {
    std::smatch m;
    std::regex_search(figures, m, std::regex(R"("last":(\d+))"));
    return m;
  }();
  ASSERT_FALSE(last.empty()) << figures;
  closeAndExpectZero(program, *w);

  const std::filesystem::path folder = program.logFile().parent_path();
  std::set<std::string> dated;  // sorted as the program sorts them: a later file of the same second after the first
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("Lumatrope_", 0) == 0) dated.insert(name);
    if (name.rfind("Lumatrope", 0) == 0) {
      EXPECT_LE(e.file_size(), 2'000'000u + 70'000u) << name << ": a file past its limit by more than a record";
    }
  }
  EXPECT_EQ(dated.size(), 3u) << "the flood filled the folder, and it keeps three dated files";
  std::vector<std::filesystem::path> files;
  for (const auto& name : dated) files.push_back(folder / name);
  files.push_back(program.logFile());
  const std::regex record(R"(^\[[^\]]*\]\[[^\]]*\]\[webview[^\]]*\]\[INFO\] flood (\d+))");
  long expected = -1, records = 0;
  for (const auto& file : files) {
    std::istringstream lines(readAll(file));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, record)) continue;
      const long n = std::stol(m[1]);
      if (expected >= 0) {
        ASSERT_EQ(n, expected) << "in " << file.filename() << " after " << records << " records";
      }
      expected = n + 1;
      ++records;
    }
  }
  EXPECT_EQ(expected - 1, std::stol(last[1])) << "the folder ends with the flood's last record";
  EXPECT_GT(records, 100);
}

// A 5 MB `title` reads back cut in the page, whose own world can't stop the host's script (it stubs its observer and
// attribute functions), and so does one on an element that joins the page with it set; the tooltip then shows at
// once. The main loop's longest stall meanwhile is a `make bench` line.
TEST_F(Launch, ALongTitleIsCutInThePageBeforeItsTooltipShows) {
  Program program(LUMATROPE_TEST_SHOWS, {}, {}, {"LUMATROPE_TEST_MODE=long title"});
  const auto w = waitViewable(x_, 60s);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor("][webview][INFO] title page ready\n", 60s)) << program.output();
  EXPECT_NE(program.output().find("title read back 300 \"TT\u2026\" \"a\uFFFDb cx\" 300\n"), std::string::npos)
      << program.output();
  int polls = 0;
  EXPECT_TRUE(within(60s, [&] {
    if (polls++ % 20 == 0) x_.pointTo(*w, 200 + polls / 20 % 2, 200);
    return !x_.viewableOfType("_NET_WM_WINDOW_TYPE_TOOLTIP").empty();
  })) << "no tooltip over the element";
  x_.click(*w, 200, 200);
  EXPECT_TRUE(program.waitFor("][webview][INFO] title figures ", 60s)) << program.output();
  closeAndExpectZero(program, *w);
}

// A 1 MB tooltip from each place in the page the title guard doesn't watch (an open shadow root attached after its
// host joined the page or before, a closed one, an SVG <title>, an SVG link's `xlink:title`) shows cut to 300
// characters in the label of GTK's tooltip window, and no tooltip held the main loop: unlaid, each is seconds.
TEST_F(Launch, EveryTooltipIsCutBeforeGtkLaysItOutWhateverInThePageItCameFrom) {
  Program program(LUMATROPE_TEST_SHOWS, {}, {}, {"LUMATROPE_TEST_MODE=tooltip sources"});
  const auto w = waitViewable(x_, 60s);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor("][webview][INFO] tooltip page ready\n", 60s)) << program.output();
  for (int source = 0; source < 5; ++source) {
    const std::string letter(1, static_cast<char>('A' + source));
    SCOPED_TRACE("source " + letter);
    // The page logs each tooltip GTK shows: its first letter, its length in characters and its last three.
    const std::string cut = "][webview][INFO] tooltip " + letter + " 300 \"" + letter + letter + "\u2026\"\n";
    int polls = 0;
    EXPECT_TRUE(within(60s, [&] {
      if (polls++ % 20 == 0) x_.pointTo(*w, 85 + 150 * source + polls / 20 % 2, 170);
      return program.output().find(cut) != std::string::npos;
    })) << program.output().substr(program.output().rfind("tooltip page ready"));
  }
  // Off the columns, a click reports the longest stall since the page was ready.
  x_.click(*w, 1000, 500);
  ASSERT_TRUE(program.waitFor("][webview][INFO] tooltip figures ", 60s)) << program.output();
  const std::string out = program.output();
  std::smatch stall;
  ASSERT_TRUE(
      std::regex_search(out, stall, std::regex(R"(tooltip figures \{"peakExtraBytes":-?\d+,"stallMs":([0-9.]+))")))
      << out;
  // Laid out whole, one of these held the main loop 8 s or more; cut, each is a few milliseconds. The bound holds
  // on a loaded machine only where every tooltip is cut.
  EXPECT_LT(std::stod(stall[1]), 1000.0);
  closeAndExpectZero(program, *w);
}

// The web view's tooltip belongs to the window, where the page can't take it down: the host does, before its folder
// chooser shows over the page, and keeps it down while the chooser is there, however the pointer moves.
TEST_F(Launch, ATooltipGoesWhenTheFolderChooserOpensOverIt) {
  Program program(LUMATROPE_PROGRAM);
  const auto w = waitViewable(x_, 20s);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor("][INFO] Startup (ms): ", 30s)) << program.output();
  const auto tooltips = [&] { return x_.viewableOfType("_NET_WM_WINDOW_TYPE_TOOLTIP"); };
  // Onto "Add folder" in the empty library, titled "Add a folder of wavetables to the library". GTK shows a tooltip
  // once the pointer has rested a moment; the pointer moves a pixel each second, in case it came before the button.
  int polls = 0;
  ASSERT_TRUE(within(20s, [&] {
    if (polls++ % 20 == 0) x_.pointTo(*w, 64 + polls / 20 % 2, 165);
    return !tooltips().empty();
  })) << "no tooltip over the button";
  x_.click(*w, 64, 165);
  std::optional<::Window> chooser;
  ASSERT_TRUE(within(20s, [&] {
    const auto dialogs = x_.viewableOfType("_NET_WM_WINDOW_TYPE_DIALOG");
    if (!dialogs.empty()) chooser = dialogs.front();
    return chooser.has_value();
  })) << program.output();
  EXPECT_TRUE(within(10s, [&] { return tooltips().empty(); })) << "the tooltip stayed over the chooser";
  // A move over the page and a rest longer than GTK's tooltip delay bring no tooltip back while the chooser shows.
  x_.pointTo(*w, 66, 166);
  int cameBackAfterMs = 0;
  for (int ms = 50; ms <= 1500 && !cameBackAfterMs; ms += 50) {
    std::this_thread::sleep_for(50ms);
    if (!tooltips().empty()) cameBackAfterMs = ms;
  }
  EXPECT_EQ(cameBackAfterMs, 0) << "a tooltip came back over the chooser";
  x_.close(*chooser);
  EXPECT_TRUE(within(10s, [&] { return x_.viewableOfType("_NET_WM_WINDOW_TYPE_DIALOG").empty(); }));
  closeAndExpectZero(program, *w);
}

// A menu entry's tooltip goes when the dialog the entry opens shows, though the pointer rests where it clicked: the
// entry has left the page, and nothing under the pointer has a tooltip. Whether the release brings the entry's tooltip
// back depends on how the web process's replies meet GTK's events, so the dialog is opened a few times over.
TEST_F(Launch, AMenuEntrysTooltipGoesWhenItsDialogOpens) {
  Program program(LUMATROPE_PROGRAM);
  const auto w = waitViewable(x_, 20s);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor("][INFO] Startup (ms): ", 30s)) << program.output();
  const auto tooltips = [&] { return x_.viewableOfType("_NET_WM_WINDOW_TYPE_TOOLTIP"); };
  // The dialog and its backdrop change a good part of a row across the window (over a third at this size)
  // when the dialog comes and changes back when it goes. The row is taken once the page has stopped painting it (on a
  // busy machine the views may still be drawing when the start is logged), so what the page paints late is not read as
  // the dialog.
  const auto share = [](const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) differ += a[i] != b[i];
    return a.empty() ? 0.0 : static_cast<double>(differ) / static_cast<double>(a.size());
  };
  const auto settledRow = [&] {
    auto row = x_.row(*w, 400);
    for (int tries = 0; tries < 40; ++tries) {
      std::this_thread::sleep_for(500ms);
      auto next = x_.row(*w, 400);
      if (next == row) break;
      row = std::move(next);
    }
    return row;
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto closed = settledRow();
    // At 100 % in 1280 × 820: "New" covers x 959 to 1047 and y 10 to 37; its menu's "Morph between tables" x 965 to
    // 1273 and y 375 to 452, partly where the dialog then shows (x 180 to 1100, y 200 to 620).
    x_.click(*w, 1002, 23);
    const int at = round % 2 == 0 ? 1000 : 1150;
    int polls = 0;
    int x = at;
    ASSERT_TRUE(within(20s, [&] {
      if (polls++ % 20 == 0) x_.pointTo(*w, x = at + polls / 20 % 2, 413);
      return !tooltips().empty();
    })) << "no tooltip over the entry";
    // A person's click, where the pointer rests: the button held a moment.
    x_.press(*w, x, 413);
    std::this_thread::sleep_for(120ms);
    x_.release();
    ASSERT_TRUE(within(20s, [&] { return share(closed, x_.row(*w, 400)) > 0.2; }))
        << "no dialog opened: " << share(closed, x_.row(*w, 400)) << " of the row differs from before";
    // GTK takes the tooltip down at the press. Over the dialog, for a rest longer than GTK's tooltip delay, none shows.
    int shownAfterMs = 0;
    for (int ms = 50; ms <= 1500 && !shownAfterMs; ms += 50) {
      std::this_thread::sleep_for(50ms);
      if (!tooltips().empty()) shownAfterMs = ms;
    }
    EXPECT_EQ(shownAfterMs, 0) << "a tooltip showed over the dialog";
    x_.keys({"Escape"});
    ASSERT_TRUE(within(20s, [&] { return share(closed, x_.row(*w, 400)) < 0.25; }))
        << "the dialog stayed: " << share(closed, x_.row(*w, 400)) << " of the row differs from before it opened";
  }
  closeAndExpectZero(program, *w);
}

// The brightest pixel of the undo button at the top bar's right (x 879 to 899, y 13 to 33 at 100 % in 1280 × 820),
// as the sum of its red, green and blue: lit while there is a step to undo.
unsigned long undoButtonLight(XServer& x, ::Window w) {
  unsigned long brightest = 0;
  for (int y = 13; y <= 33; ++y) {
    const auto row = x.row(w, y);
    for (int c = 879; c <= 899 && c < static_cast<int>(row.size()); ++c)
      brightest = std::max(brightest, (row[c] >> 16 & 255) + (row[c] >> 8 & 255) + (row[c] & 255));
  }
  return brightest;
}

// The frame strip scrolls sideways, and its scrollbar takes its own room below the span chips: a click on a chip's
// bottom row, after the pointer has run along the strip's bottom edge (where an overlay scrollbar would come up),
// fills the span: an undo step, and work the close question then asks about.
TEST_F(Launch, ASpanChipTakesAClickOnItsBottomRowOverTheStripsScrollbar) {
  Program program(LUMATROPE_TEST_WORKSPACE);
  const auto w = waitViewable(x_, 20s);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor("][INFO] Startup (ms): script ", 30s)) << program.output();
  // At 100 % in 1280 × 820 the strip's list runs from x 220 to 960 and down to y 408; the first span's chip, "+ Fill"
  // over the frames after the first keyframe, covers x 323 to 374 and y 373 to 391.
  for (int x = 230; x <= 950; x += 20) {
    x_.pointTo(*w, x, 406);
    std::this_thread::sleep_for(10ms);
  }
  // The fill is one undo step: the undo button lights up.
  const auto undoLight = [&] { return undoButtonLight(x_, *w); };
  const unsigned long dim = undoLight();
  x_.click(*w, 348, 389);
  EXPECT_TRUE(within(10s, [&] { return undoLight() > dim * 3 / 2; })) << "no undo step: the span was not filled";
  const std::filesystem::path asked = program.home() / "asked";
  closeAndExpectZero(program, *w);
  EXPECT_NE(readAll(asked), "") << "the span was not filled";
}

// The strip follows the transport through a long table and paints what it follows: Play with "with transport"
// scans 1,024 frames in 10 s with follow selection, and snapshots of the window during the scan find the current
// frame's outline and its label, read against the page's copy of the frame it marks in the same snapshot, so the
// check holds however many frames the machine paints.
TEST_F(Launch, TheFrameStripPaintsTheCurrentFrameWhileTheTransportScansALongTable) {
  std::ifstream driver(LUMATROPE_WORKSPACE_DRIVER, std::ios::binary);
  std::stringstream script;
  script << driver.rdbuf() << "\nwindow.__workspaceBench.watchedScan(1024, 30);\n";
  Program program(LUMATROPE_TEST_WORKSPACE,
                  [&](const std::filesystem::path& home) { std::ofstream(home / "driver.js") << script.str(); }, {},
                  {kPatientWatchdog, "LUMATROPE_TEST_SCRIPT=driver.js"});
  const auto w = waitViewable(x_, kLimit);
  ASSERT_TRUE(w) << program.output();
  const std::string marker = "strip watch {";
  ASSERT_TRUE(program.waitFor(marker, kLimit)) << program.output();
  const std::string out = program.output();
  const std::size_t at = out.find(marker) + marker.size() - 1;
  const auto probe = StripProbe::from(nlohmann::json::parse(out.substr(at, out.find('\n', at) - at)));
  std::set<int> shown;
  int snapshots = 0, copied = 0, outlined = 0;
  while (shown.size() < 2 && program.count("strip watch end") == 0) {
    const auto painted = readStrip(x_, *w, probe);
    ++snapshots;
    copied += painted.copied >= 0;
    outlined += painted.outlineLeft.has_value();
    if (painted.showsCurrent()) shown.insert(painted.copied);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(shown.size(), 2u) << "of " << snapshots << " snapshots during the scan, " << copied
                              << " showed the page's current frame and " << outlined
                              << " an outlined frame in the strip";
  closeAndExpectZero(program, *w);
}

TEST_F(Launch, ClosingTheWindowBeforeTheWatchdogEndsTheProcessQuietly) {
  Program program(LUMATROPE_TEST_SILENT, {}, {}, {kPatientWatchdog});
  ASSERT_TRUE(program.waitFor(kStartLine, kLimit)) << program.output();
  const auto w = x_.find("Lumatrope");
  ASSERT_TRUE(w);
  closeAndExpectZero(program, *w);
  EXPECT_EQ(program.count(kWarning), 0);
}

int lineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The processes of a run (the program and its web engine's), found by the run's own home in their environment;
// with `name`, only those whose name begins so.
std::vector<pid_t> processesOf(const std::filesystem::path& home, const std::string& name = {}) {
  std::vector<pid_t> found;
  const std::string entry = "HOME=" + home.string();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environ = readAll(e.path() / "environ");
    std::size_t at = 0;
    bool ours = false;
    while (!ours && at < environ.size()) {
      const std::size_t next = std::min(environ.find('\0', at), environ.size());
      ours = environ.compare(at, next - at, entry) == 0;
      at = next + 1;
    }
    if (ours && readAll(e.path() / "comm").rfind(name, 0) == 0) found.push_back(std::stoi(pid));
  }
  return found;
}

// The close question on screen: a window of the program other than the main one.
std::optional<::Window> questionOnScreen(XServer& x, ::Window main) {
  for (const ::Window w : x.findAll("Lumatrope")) {
    if (w != main && x.viewable(w)) return w;
  }
  return std::nullopt;
}

// The dialog's buttons fill its bottom row, Cancel on the left and Quit on the right. A dialog just shown on a busy
// machine may not have its size or its buttons yet, so the row is pressed once it is painted and holds still.
void pressButtonRow(XServer& x, ::Window dialog, int quarter) {
  std::pair<int, int> size = x.size(dialog);
  std::vector<unsigned long> row;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    const auto nowSize = x.size(dialog);
    auto nowRow = x.row(dialog, nowSize.second - 18);
    const bool painted = std::adjacent_find(nowRow.begin(), nowRow.end(), std::not_equal_to<>()) != nowRow.end();
    if (painted && nowSize == size && nowRow == row) break;
    size = nowSize;
    row = std::move(nowRow);
    std::this_thread::sleep_for(200ms);
  }
  x.click(dialog, size.first * quarter / 4, size.second - 18);
}
void pressCancel(XServer& x, ::Window dialog) { pressButtonRow(x, dialog, 1); }
void pressQuit(XServer& x, ::Window dialog) { pressButtonRow(x, dialog, 3); }

const std::string kQuestion = "Quit and discard unsaved changes to \u201c\u2068Untitled\u2069\u201d?\n";

// The real page in its test build, shown by the page itself, with the start table made one worth keeping (a frame
// duplicated), once the host has been told so.
void startWithAnUnsavedTable(XServer& x, Program& program, ::Window& window) {
  const auto w = waitViewable(x, kLimit);
  ASSERT_TRUE(w) << program.output();
  window = *w;
  ASSERT_TRUE(program.waitFor("][INFO] Startup (ms): script ", kLimit)) << program.output();
  const auto told = [&] { return readAll(program.home() / "unsaved") == "1 Untitled\n"; };
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (!told() && std::chrono::steady_clock::now() < end) {
    // Into the table area, then a duplicated frame. A key the page was not yet listening for is lost, so it is
    // pressed again once the host has heard nothing for a while.
    x.click(window, 640, 300);
    x.keys({"Control_L", "d"});
    eventually(told, 10s);
  }
  ASSERT_TRUE(told()) << readAll(program.home() / "unsaved") << program.output();
}

TEST_F(Launch, ClosingWithNothingUnsavedEndsAtOnceWithoutAsking) {
  Program program(LUMATROPE_TEST_WORKSPACE, {}, {}, {kPatientWatchdog});
  const auto w = waitViewable(x_, kLimit);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(eventually([&] { return readAll(program.home() / "unsaved") == "0 \n"; })) << program.output();
  closeAndExpectZero(program, *w);
  EXPECT_EQ(readAll(program.home() / "asked"), "");
}

// The test build's hook answers the question: Cancel while $HOME/cancel exists, else Quit.
TEST_F(Launch, EveryCloseWithUnsavedWorkAsksAndQuitEndsTheProcessWithZero) {
  Program program(LUMATROPE_TEST_WORKSPACE,
                  [](const std::filesystem::path& home) { std::ofstream(home / "cancel") << ""; }, {},
                  {kPatientWatchdog});
  ::Window w = 0;
  ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedTable(x_, program, w));
  const std::filesystem::path asked = program.home() / "asked";
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    x_.close(w);
    ASSERT_TRUE(eventually([&] { return lineCount(readAll(asked)) == i; })) << readAll(asked) << program.output();
    EXPECT_TRUE(x_.viewable(w)) << "Cancel keeps the window";
  }
  std::filesystem::remove(program.home() / "cancel");
  closeAndExpectZero(program, w);
  EXPECT_EQ(readAll(asked), kQuestion + kQuestion + kQuestion + kQuestion);
  EXPECT_TRUE(eventually([&] { return processesOf(program.home()).empty(); })) << "no process of the run is left";
}

// The question left on screen ($HOME/ask-for-real) and answered on the X server as a person would.
TEST_F(Launch, TheQuestionKeepsEverythingOnCancelEscapeOrItsCloseAndQuitEndsTheProcessWithZero) {
  Program program(LUMATROPE_TEST_WORKSPACE,
                  [](const std::filesystem::path& home) { std::ofstream(home / "ask-for-real") << ""; }, {},
                  {kPatientWatchdog});
  ::Window w = 0;
  ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedTable(x_, program, w));
  struct Answer {
    const char* what;
    std::function<void(::Window dialog)> press;
  };
  const Answer answers[] = {
      {"Cancel", [&](::Window dialog) { pressCancel(x_, dialog); }},
      {"Escape",
       [&](::Window dialog) {
         x_.pointTo(dialog, 10, 10);
         x_.keys({"Escape"});
       }},
      {"the dialog's close", [&](::Window dialog) { x_.close(dialog); }},
  };
  const std::filesystem::path asked = program.home() / "asked";
  int questions = 0;
  std::optional<::Window> dialog;
  const auto questionComes = [&] { return (dialog = questionOnScreen(x_, w)).has_value(); };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.what);
    x_.close(w);
    ASSERT_TRUE(eventually(questionComes)) << program.output();
    EXPECT_EQ(readAll(asked), [&] {
      std::string all;
      for (int i = 0; i <= questions; ++i) all += kQuestion;
      return all;
    }());
    ++questions;
    // Another close while the question is up only brings it to the front: still one question, asked once.
    if (questions == 1) x_.close(w);
    answer.press(*dialog);
    ASSERT_TRUE(eventually([&] { return !questionOnScreen(x_, w); })) << "the answer ends the question";
    EXPECT_TRUE(x_.viewable(w)) << "the window stays";
    EXPECT_EQ(program.wait(0ms), std::nullopt) << "the program runs on";
  }
  x_.close(w);
  ASSERT_TRUE(eventually(questionComes)) << program.output();
  pressQuit(x_, *dialog);
  EXPECT_EQ(program.wait(kLimit), std::optional<int>(0)) << program.output();
  EXPECT_TRUE(eventually([&] { return processesOf(program.home()).empty(); })) << "no process of the run is left";
}

// A page that can't answer (its process stopped) is no page that agreed: the question comes all the same, and
// nothing but Quit ends the program.
TEST_F(Launch, AStoppedPageStillGetsTheQuestionAndOnlyQuitEndsTheProgram) {
  Program program(LUMATROPE_TEST_WORKSPACE,
                  [](const std::filesystem::path& home) { std::ofstream(home / "ask-for-real") << ""; }, {},
                  {kPatientWatchdog});
  ::Window w = 0;
  ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedTable(x_, program, w));
  const auto pages = processesOf(program.home(), "WebKitWebProces");
  ASSERT_FALSE(pages.empty()) << "the web engine's page process";
  const auto resume = [&] {
    for (const pid_t page : pages) ::kill(page, SIGCONT);
  };
  struct Resume {
    std::function<void()> run;
    ~Resume() { run(); }
  } resumeAtTheEnd{resume};
  for (const pid_t page : pages) ::kill(page, SIGSTOP);
  // The engine deems a page unresponsive once a key it sent has gone unanswered for its own few seconds (pointer
  // moves start no such wait). A lone Shift is such a key, and does nothing once the page has it. It is pressed again
  // until the log says so, in case a press came before the window had the keyboard.
  const std::string unresponsive = "][lumatrope_lib][WARN] The page of window main stopped answering\n";
  const auto giveUp = std::chrono::steady_clock::now() + kLimit;
  while (!program.waitFor(unresponsive, 1s)) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the engine never deemed the stopped page unresponsive\n"
                                                        << program.output();
    x_.keys({"Shift_L"});
  }
  x_.close(w);
  std::optional<::Window> dialog;
  const auto questionComes = [&] { return (dialog = questionOnScreen(x_, w)).has_value(); };
  ASSERT_TRUE(eventually(questionComes)) << program.output();
  EXPECT_EQ(readAll(program.home() / "asked"), kQuestion);
  pressCancel(x_, *dialog);
  ASSERT_TRUE(eventually([&] { return !questionOnScreen(x_, w); })) << "Cancel ends the question";
  EXPECT_TRUE(x_.viewable(w));
  // Nothing of the stopped page's (the engine's unresponsive state, a timer) ends the program meanwhile.
  EXPECT_EQ(program.wait(10s), std::nullopt) << program.output();
  resume();
  x_.close(w);
  ASSERT_TRUE(eventually(questionComes)) << program.output();
  pressQuit(x_, *dialog);
  EXPECT_EQ(program.wait(kLimit), std::optional<int>(0)) << program.output();
  EXPECT_TRUE(eventually([&] { return processesOf(program.home()).empty(); })) << "no process of the run is left";
}

// A close in the middle of a stroke: the stroke's table is unsaved from its first move, so the close asks; Cancel keeps
// the stroke going under the held button, and its release makes one undo step.
TEST_F(Launch, ACloseWhileThePencilIsHeldAsksAndCancelKeepsTheStroke) {
  Program program(LUMATROPE_TEST_WORKSPACE,
                  [](const std::filesystem::path& home) { std::ofstream(home / "cancel") << ""; }, {},
                  {kPatientWatchdog});
  const auto w = waitViewable(x_, kLimit);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor("][INFO] Startup (ms): script ", kLimit)) << program.output();
  const auto told = [&](const std::string& report) { return readAll(program.home() / "unsaved") == report; };
  ASSERT_TRUE(eventually([&] { return told("0 \n"); })) << program.output();
  const unsigned long dim = undoButtonLight(x_, *w);
  // Into the frame editor's canvas (x 234 to 946, y 463 to 714 at 100 %), where the pencil is the tool at start.
  x_.press(*w, 300, 520);
  int moves = 0;
  ASSERT_TRUE(eventually([&] {
    ++moves;
    x_.pointTo(*w, 300 + moves % 400, 520 + moves % 150);
    return told("1 Untitled\n");
  })) << "the held stroke was never reported unsaved\n"
      << program.output();
  EXPECT_LT(undoButtonLight(x_, *w), dim * 5 / 4) << "an undo step before the release";
  const std::filesystem::path asked = program.home() / "asked";
  x_.close(*w);
  ASSERT_TRUE(eventually([&] { return readAll(asked) == kQuestion; })) << readAll(asked) << program.output();
  EXPECT_TRUE(x_.viewable(*w)) << "Cancel keeps the window";
  EXPECT_EQ(program.wait(0ms), std::nullopt) << "the program runs on";
  for (int i = 0; i < 20; ++i) {
    x_.pointTo(*w, 500 + 10 * i, 600);
    std::this_thread::sleep_for(20ms);
  }
  x_.release();
  ASSERT_TRUE(eventually([&] { return undoButtonLight(x_, *w) > dim * 3 / 2; })) << "the release made no undo step";
  EXPECT_TRUE(told("1 Untitled\n")) << readAll(program.home() / "unsaved");
  // One undo leaves nothing to undo: the stroke, from before the question to after it, was one step.
  x_.keys({"Control_L", "z"});
  EXPECT_TRUE(eventually([&] { return undoButtonLight(x_, *w) < dim * 5 / 4; })) << "more than one undo step";
  std::filesystem::remove(program.home() / "cancel");
  closeAndExpectZero(program, *w);
}

// After a drag of the Edit panel's slider the focus stays on it; Ctrl+Z and Ctrl+Shift+Z still reach the table there.
TEST_F(Launch, AfterADragOfTheEditSliderCtrlZUndoesItAndCtrlShiftZRedoesIt) {
  Program program(LUMATROPE_TEST_WORKSPACE, {}, {}, {kPatientWatchdog});
  const auto w = waitViewable(x_, kLimit);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor("][INFO] Startup (ms): script ", kLimit)) << program.output();
  const auto undoLight = [&] { return undoButtonLight(x_, *w); };
  const unsigned long dim = undoLight();
  // The Amount slider (x 1074 to 1266, y 354 to 374 at 100 %), from its middle towards its left end: a low-pass.
  x_.press(*w, 1170, 364);
  for (int i = 1; i <= 20; ++i) {
    x_.pointTo(*w, 1170 - 4 * i, 364);
    std::this_thread::sleep_for(20ms);
  }
  x_.release();
  ASSERT_TRUE(eventually([&] { return undoLight() > dim * 3 / 2; })) << "the drag made no undo step\n"
                                                                     << program.output();
  x_.keys({"Control_L", "z"});
  EXPECT_TRUE(eventually([&] { return undoLight() < dim * 5 / 4; })) << "Ctrl+Z left the drag's step";
  x_.keys({"Control_L", "Shift_L", "z"});
  EXPECT_TRUE(eventually([&] { return undoLight() > dim * 3 / 2; })) << "Ctrl+Shift+Z brought no step back";
  closeAndExpectZero(program, *w);
}

// A two-channel WAV of 16-bit samples with a "clm " tag for 2048-sample frames: two frames of a ramp on the left
// and the same ramp upside down on the right, so mixing the channels down loses what told them apart.
std::string stereoTable() {
  const auto u16 = [](std::string& out, unsigned v) {
    out += {static_cast<char>(v & 255), static_cast<char>(v >> 8 & 255)};
  };
  const auto u32 = [&](std::string& out, unsigned v) {
    u16(out, v & 0xffff);
    u16(out, v >> 16);
  };
  const std::string clm = "<!>2048 10000000 wavetable (Lumatrope)";
  std::string data;
  for (int i = 0; i < 4096; ++i) {
    const int v = (i % 2048) * 8;
    u16(data, static_cast<unsigned>(v));
    u16(data, static_cast<unsigned>(-v) & 0xffff);
  }
  std::string fmt;
  for (const unsigned v : {1u, 2u}) u16(fmt, v);
  u32(fmt, 44100);
  u32(fmt, 44100 * 4);
  u16(fmt, 4);
  u16(fmt, 16);
  std::string body = "WAVE";
  for (const auto& [id, chunk] : {std::pair{"fmt ", fmt}, std::pair{"clm ", clm}, std::pair{"data", data}}) {
    body += id;
    u32(body, static_cast<unsigned>(chunk.size()));
    body += chunk;
  }
  std::string file = "RIFF";
  u32(file, static_cast<unsigned>(body.size()));
  return file + body;
}

// Convert all in a folder linked for Serum asks before a stereo table is mixed down to one channel, in the page's
// own question over the Export dialog rather than the host's, and Cancel leaves the file as it was.
TEST_F(Launch, ConvertAllAsksBeforeAStereoTableIsMixedDownAndCancelLeavesIt) {
  const std::string wide = stereoTable();
  Program program(LUMATROPE_TEST_WORKSPACE,
                  [&](const std::filesystem::path& home) {
                    std::filesystem::create_directories(home / "library");
                    std::ofstream(home / "library" / "wide.wav", std::ios::binary) << wide;
                  },
                  {}, {kPatientWatchdog});
  const auto w = waitViewable(x_, kLimit);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor("][INFO] Startup (ms): script ", kLimit)) << program.output();
  // The Export dialog, its Serum entry (325, 292 at 100 %) and "Link a folder" (520, 326), where the test build
  // chooses $HOME/library: a key the page was not yet listening for is lost, so the steps are taken again until the
  // folder's grant is stored.
  const auto granted = [&] {
    return readAll(program.home() / "config" / "qel.Lumatrope" / "scopes.json").find("library") != std::string::npos;
  };
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (!granted() && std::chrono::steady_clock::now() < end) {
    x_.keys({"Control_L", "e"});
    std::this_thread::sleep_for(500ms);
    x_.click(*w, 325, 292);
    x_.click(*w, 520, 326);
    eventually(granted, 10s);
  }
  ASSERT_TRUE(granted()) << program.output();
  // The question's backdrop dims the whole window, so most of a row across it changes when it comes and changes
  // back when it goes; nothing else that Convert all shows (the status line, the busy spinner) is that wide.
  const int y = x_.size(*w).second / 2;
  const auto share = [](const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) differ += a[i] != b[i];
    return a.empty() ? 0.0 : static_cast<double>(differ) / static_cast<double>(a.size());
  };
  const auto left = [&] { return readAll(program.home() / "library" / "wide.wav") == wide; };
  // "Convert all" (722, 392), once the folder's scan has found the file.
  std::vector<unsigned long> before;
  bool shown = false;
  while (!shown && left() && std::chrono::steady_clock::now() < end) {
    before = x_.row(*w, y);
    x_.click(*w, 722, 392);
    shown = eventually([&] { return share(before, x_.row(*w, y)) > 0.5; }, 2s);
  }
  ASSERT_TRUE(shown) << "no question over the Export dialog; wide.wav " << (left() ? "kept" : "rewritten");
  x_.keys({"Escape"});
  EXPECT_TRUE(eventually([&] { return share(before, x_.row(*w, y)) < 0.1; }, 10s)) << "the question stayed";
  closeAndExpectZero(program, *w);
  EXPECT_TRUE(left()) << "wide.wav was rewritten";
  EXPECT_EQ(readAll(program.home() / "asked"), "") << "the host asked instead of the page";
}

// Once the page's process is gone, the page's unsaved work went with it: a close ends the program without asking.
TEST_F(Launch, WithThePagesProcessGoneACloseEndsTheProgramWithoutAsking) {
  Program program(LUMATROPE_TEST_WORKSPACE, {}, {}, {kPatientWatchdog});
  ::Window w = 0;
  ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedTable(x_, program, w));
  const auto pages = processesOf(program.home(), "WebKitWebProces");
  ASSERT_FALSE(pages.empty()) << "the web engine's page process";
  for (const pid_t page : pages) ::kill(page, SIGKILL);
  ASSERT_TRUE(eventually([&] { return readAll(program.home() / "unsaved") == "0 \n"; })) << program.output();
  EXPECT_TRUE(program.waitFor("][lumatrope_lib][WARN] The page's process ", kLimit)) << program.output();
  closeAndExpectZero(program, w);
  EXPECT_EQ(readAll(program.home() / "asked"), "");
}

// The transfer page starts a write and closes nothing itself; the close has nothing unsaved to ask about. A write
// under way at the close ends whole, one the page never finishes is dropped at the limit, and no new one starts.
TEST_F(Launch, AWriteUnderWayAtTheCloseEndsWholeOrLeavesTheOldFileAndNoTemporaryFile) {
  const auto outByte = [](std::size_t i) { return static_cast<char>((i * 7 + (i >> 11) + 3) & 255); };
  struct Case {
    const char* mode;
    const char* limit;
    std::set<std::string> files;
  };
  const Case cases[] = {
      {"quit-whole", "LUMATROPE_TEST_WRITES_AT_EXIT_MS=3600000", {"big.bin", "kept.bin", "late.bin"}},
      {"quit-cut", "LUMATROPE_TEST_WRITES_AT_EXIT_MS=500", {"kept.bin", "late.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Program program(LUMATROPE_TEST_TRANSFER,
                    [](const std::filesystem::path& home) {
                      std::filesystem::create_directories(home / "library");
                      std::ofstream(home / "library" / "kept.bin", std::ios::binary) << "old";
                    },
                    {}, {std::string("LUMATROPE_TEST_MODE=") + c.mode, c.limit, kPatientWatchdog});
    ASSERT_TRUE(program.waitFor("][webview][INFO] writes under way\n", kLimit)) << program.output();
    const auto w = waitViewable(x_, kLimit);
    ASSERT_TRUE(w) << program.output();
    closeAndExpectZero(program, *w);
    EXPECT_EQ(program.count("][webview][INFO] new writes refused: Lumatrope is quitting\n"), 1) << program.output();
    const std::filesystem::path library = program.home() / "library";
    EXPECT_EQ(readAll(library / "kept.bin"), "old");
    if (std::string_view(c.mode) == "quit-whole") {
      const std::string big = readAll(library / "big.bin");
      ASSERT_EQ(big.size(), 100'000'000u);
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < big.size(); ++i) wrong += big[i] != outByte(i);
      EXPECT_EQ(wrong, 0u) << "the new file whole";
    }
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(library)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, c.files) << "no temporary file is left";
  }
}

// The transfer page's library before it starts, for the writes at the end: an old file that must stay as it was.
void prepareTheLibrary(const std::filesystem::path& home) {
  std::filesystem::create_directories(home / "library");
  std::ofstream(home / "library" / "kept.bin", std::ios::binary) << "old";
}

// The transfer page's 100 MB write, under way when the end came, finished whole; and no temporary file left.
void expectTheWriteWhole(const std::filesystem::path& library) {
  const std::string big = readAll(library / "big.bin");
  ASSERT_EQ(big.size(), 100'000'000u);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < big.size(); ++i) wrong += big[i] != static_cast<char>((i * 7 + (i >> 11) + 3) & 255);
  EXPECT_EQ(wrong, 0u) << "the new file whole";
  EXPECT_EQ(readAll(library / "kept.bin"), "old");
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(library)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"big.bin", "kept.bin", "late.bin"})) << "no temporary file is left";
}

// SIGTERM, SIGHUP and SIGINT sent to the program alone (kill <pid>) close it as its window's close does: with nothing
// unsaved, no question, the write under way finished whole and the exit code 0.
TEST_F(Launch, ASignalWithNothingUnsavedEndsWithZeroAndTheWriteUnderWayWhole) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    Program program(LUMATROPE_TEST_TRANSFER, prepareTheLibrary, {},
                    {"LUMATROPE_TEST_MODE=quit-whole", "LUMATROPE_TEST_WRITES_AT_EXIT_MS=3600000", kPatientWatchdog});
    ASSERT_TRUE(program.waitFor("][webview][INFO] writes under way\n", kLimit)) << program.output();
    ::kill(program.pid(), signal);
    EXPECT_EQ(program.wait(kLimit), std::optional<int>(0)) << program.output();
    EXPECT_EQ(program.count("][webview][INFO] new writes refused: Lumatrope is quitting\n"), 1) << program.output();
    expectTheWriteWhole(program.home() / "library");
    EXPECT_EQ(readAll(program.home() / "asked"), "");
  }
}

// With unsaved work a signal asks; Cancel keeps the program, writing; and a second signal while the question shows
// quits as its Quit does, the write under way finished whole.
TEST_F(Launch, ASignalWithUnsavedWorkAsksAndASecondOneQuitsWithTheWriteUnderWayWhole) {
  Program program(
      LUMATROPE_TEST_TRANSFER,
      [](const std::filesystem::path& home) {
        prepareTheLibrary(home);
        std::ofstream(home / "ask-for-real") << "";
      },
      {}, {"LUMATROPE_TEST_MODE=quit-whole-unsaved", "LUMATROPE_TEST_WRITES_AT_EXIT_MS=3600000", kPatientWatchdog});
  ASSERT_TRUE(program.waitFor("][webview][INFO] writes under way\n", kLimit)) << program.output();
  const auto w = waitViewable(x_, kLimit);
  ASSERT_TRUE(w) << program.output();
  std::optional<::Window> dialog;
  const auto questionComes = [&] { return (dialog = questionOnScreen(x_, *w)).has_value(); };
  const std::string question = "Quit and discard unsaved changes to \u201c\u2068Pad\u2069\u201d?\n";
  ::kill(program.pid(), SIGTERM);
  ASSERT_TRUE(eventually(questionComes)) << program.output();
  EXPECT_EQ(readAll(program.home() / "asked"), question);
  pressCancel(x_, *dialog);
  ASSERT_TRUE(eventually([&] { return !questionOnScreen(x_, *w); })) << "Cancel ends the question";
  EXPECT_EQ(program.wait(0ms), std::nullopt) << "the program runs on";
  EXPECT_EQ(program.count("new writes refused"), 0) << program.output();
  ::kill(program.pid(), SIGHUP);
  ASSERT_TRUE(eventually(questionComes)) << program.output();
  ::kill(program.pid(), SIGHUP);
  EXPECT_EQ(program.wait(kLimit), std::optional<int>(0)) << program.output();
  EXPECT_EQ(readAll(program.home() / "asked"), question + question);
  EXPECT_EQ(program.count("][webview][INFO] new writes refused: Lumatrope is quitting\n"), 1) << program.output();
  expectTheWriteWhole(program.home() / "library");
}

// The doors that end the page with the program (Ctrl+C, a closing terminal: the signal reaches both): with the page's
// process gone, the signal's close neither asks about the work that went with it nor waits for the page's unfinished
// write, which is dropped, the old file kept and no temporary file left.
TEST_F(Launch, WithThePagesProcessGoneASignalEndsWithoutAskingOrWaitingForItsWrite) {
  Program program(
      LUMATROPE_TEST_TRANSFER, prepareTheLibrary, {},
      {"LUMATROPE_TEST_MODE=quit-whole-unsaved", "LUMATROPE_TEST_WRITES_AT_EXIT_MS=3600000", kPatientWatchdog});
  ASSERT_TRUE(program.waitFor("][webview][INFO] writes under way\n", kLimit)) << program.output();
  EXPECT_EQ(readAll(program.home() / "unsaved"), "1 Pad\n");
  const auto pages = processesOf(program.home(), "WebKitWebProces");
  ASSERT_FALSE(pages.empty()) << "the web engine's page process";
  for (const pid_t page : pages) ::kill(page, SIGINT);
  ASSERT_TRUE(eventually([&] { return readAll(program.home() / "unsaved") == "0 \n"; })) << program.output();
  ::kill(program.pid(), SIGINT);
  EXPECT_EQ(program.wait(kLimit), std::optional<int>(0)) << program.output();
  EXPECT_EQ(readAll(program.home() / "asked"), "");
  const std::filesystem::path library = program.home() / "library";
  EXPECT_EQ(readAll(library / "kept.bin"), "old");
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(library)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"kept.bin", "late.bin"})) << "no half-written file is left";
}

// A signal to the whole process group during a write (Ctrl+C, a closing terminal) reaches the host, and then the page
// ends too: the host, already waiting for the page's unfinished write, ends as soon as it learns that the page has
// gone, the write dropped and the old file whole.
TEST_F(Launch, AGroupSignalDuringAWriteEndsOnceThePageHasGoneWithTheOldFileWhole) {
  Program program(LUMATROPE_TEST_TRANSFER, prepareTheLibrary, {},
                  {"LUMATROPE_TEST_MODE=quit-cut", "LUMATROPE_TEST_WRITES_AT_EXIT_MS=3600000", kPatientWatchdog});
  ASSERT_TRUE(program.waitFor("][webview][INFO] writes under way\n", kLimit)) << program.output();
  const auto pages = processesOf(program.home(), "WebKitWebProces");
  ASSERT_FALSE(pages.empty()) << "the web engine's page process";
  ::kill(program.pid(), SIGINT);
  // The host's end has begun, and it waits for the write the page will never finish.
  ASSERT_TRUE(program.waitFor("][webview][INFO] new writes refused: Lumatrope is quitting\n", kLimit))
      << program.output();
  for (const pid_t page : pages) ::kill(page, SIGINT);
  EXPECT_EQ(program.wait(kLimit), std::optional<int>(0)) << program.output();
  // Dropped when the page went, not found lapsed once it had been idle a minute, nor waited for its hour.
  EXPECT_EQ(program.count("][lumatrope_lib][WARN] File writes still under way at the end were dropped; their files "
                          "are as they were\n"),
            1)
      << program.output();
  const std::filesystem::path library = program.home() / "library";
  EXPECT_EQ(readAll(library / "kept.bin"), "old");
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(library)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"kept.bin", "late.bin"})) << "no half-written file is left";
}

// The signal masks of /proc/<pid>/status ("SigBlk", "SigIgn", "SigCgt"), as bits by signal number.
std::uint64_t signalMask(pid_t pid, const std::string& field) {
  std::istringstream status(readAll("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
  }
  return 0;
}
bool has(std::uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1; }

// An end signal that comes while the program starts, before its handlers are in place, waits for them and is a close
// request; started under nohup, the program and its page's process keep SIGHUP ignored, the program takes SIGTERM and
// SIGINT as before, and neither is left holding any of the three.
TEST_F(Launch, AnEndSignalWhileTheProgramStartsClosesItAndANohupStartKeepsIgnoringHangups) {
  {
    SCOPED_TRACE("a SIGTERM while the program starts");
    char folder[] = "/tmp/lumatrope-gate-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path gate = std::filesystem::path(folder) / "gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    Program program(LUMATROPE_TEST_SILENT, {}, {}, {kPatientWatchdog, "LUMATROPE_TEST_START_GATE=" + gate.string()});
    // Opened once the program waits at its first line.
    int fd = -1;
    ASSERT_TRUE(eventually([&] { return (fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
    ::kill(program.pid(), SIGTERM);
    ::close(fd);
    EXPECT_EQ(program.wait(kLimit), std::optional<int>(0)) << program.output() << program.errors();
    std::filesystem::remove_all(folder);
  }
  {
    SCOPED_TRACE("a nohup start");
    Program program("/usr/bin/nohup", {}, {}, {kPatientWatchdog}, {LUMATROPE_TEST_SHOWS});
    ASSERT_TRUE(waitViewable(x_, kLimit)) << program.output() << program.errors();
    ASSERT_TRUE(program.waitFor(kStartLine, kLimit)) << program.output();
    const std::uint64_t ignored = signalMask(program.pid(), "SigIgn"), caught = signalMask(program.pid(), "SigCgt");
    EXPECT_TRUE(has(ignored, SIGHUP) && !has(caught, SIGHUP)) << std::hex << ignored << ' ' << caught;
    EXPECT_TRUE(has(caught, SIGTERM) && has(caught, SIGINT)) << std::hex << caught;
    std::vector<pid_t> pages;
    ASSERT_TRUE(eventually([&] { return !(pages = processesOf(program.home(), "WebKitWebProces")).empty(); }));
    for (const pid_t pid : {program.pid(), pages.front()}) {
      const std::uint64_t blocked = signalMask(pid, "SigBlk");
      EXPECT_FALSE(has(blocked, SIGTERM) || has(blocked, SIGHUP) || has(blocked, SIGINT)) << pid << std::hex << blocked;
    }
    // The page's process keeps SIGHUP ignored too: a closing terminal ends neither it nor its unsaved work.
    EXPECT_TRUE(has(signalMask(pages.front(), "SigIgn"), SIGHUP)) << std::hex << signalMask(pages.front(), "SigIgn");
    ::kill(program.pid(), SIGHUP);
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait(kLimit), std::optional<int>(0)) << program.output();
  }
}

// The real page's table saved into the library: "Add folder" (the test build's chooser picks $HOME/library), then
// Save until the host is told that nothing is unsaved.
void saveIntoTheLibrary(XServer& x, Program& program, ::Window w) {
  x.click(w, 68, 162);
  const auto saved = [&] { return readAll(program.home() / "unsaved") == "0 \n"; };
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (!saved() && std::chrono::steady_clock::now() < end) {
    // Save in the top bar; a click before the folder is in the library only says to add one.
    x.click(w, 1090, 23);
    eventually(saved, 10s);
  }
  ASSERT_TRUE(saved()) << readAll(program.home() / "unsaved") << program.output();
}

// While the page reports unsaved work the program holds up the session's logout over its window, naming the table as
// it is renamed, and lets it go when the report comes back to 0. The program sees the test's bus alone, and asks the
// session manager rather than the portal it would ask under GTK_USE_PORTAL.
TEST_F(Launch, LogoutIsHeldUpWhileATableIsUnsavedAndLetGoOnceItIsSaved) {
  SessionBus bus;
  FakeSessionManager manager(bus.address());
  ASSERT_TRUE(manager.ready());
  Program program(LUMATROPE_TEST_WORKSPACE, {}, {"DBUS_SESSION_BUS_ADDRESS", "GTK_USE_PORTAL"},
                  {kPatientWatchdog, "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  ::Window w = 0;
  ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedTable(x_, program, w));
  ASSERT_TRUE(eventually([&] { return manager.calls().size() >= 1; })) << program.output();
  const auto held = manager.calls().front();
  EXPECT_EQ(held.method, "Inhibit");
  EXPECT_EQ(held.appId, "qel.Lumatrope");
  EXPECT_EQ(held.xid, w);
  EXPECT_EQ(held.reason, "Unsaved changes to \u201c\u2068Untitled\u2069\u201d");
  EXPECT_EQ(held.flags, 1u) << "logout";
  // Renamed in the name field at the table's top left: the reason follows the name, each new inhibition taken
  // before the one it replaces is given back, so the logout is never left free meanwhile.
  x_.click(w, 280, 68);
  x_.keys({"Control_L", "a"});
  for (const char* key : {"p", "a", "d", "Return"}) x_.keys({key});
  ASSERT_TRUE(eventually([&] { return readAll(program.home() / "unsaved") == "1 pad\n"; }))
      << readAll(program.home() / "unsaved") << program.output();
  ASSERT_TRUE(eventually([&] {
    const auto calls = manager.calls();
    return calls.size() >= 2 && calls[calls.size() - 2].reason == "Unsaved changes to \u201c\u2068pad\u2069\u201d";
  })) << program.output();
  ASSERT_NO_FATAL_FAILURE(saveIntoTheLibrary(x_, program, w));
  // Every inhibition given back once the table is saved, each after the next was taken.
  const auto allGiven = [&] {
    const auto calls = manager.calls();
    std::map<std::uint32_t, int> open;
    for (const auto& call : calls) open[call.cookie] += call.method == "Inhibit" ? 1 : -1;
    return !calls.empty() && std::all_of(open.begin(), open.end(), [](const auto& c) { return c.second == 0; });
  };
  ASSERT_TRUE(eventually(allGiven)) << program.output();
  const auto calls = manager.calls();
  std::vector<std::uint32_t> taken;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(calls[i].method == "Inhibit" || calls[i].method == "Uninhibit") << calls[i].method;
    if (calls[i].method == "Inhibit") {
      EXPECT_EQ(calls[i].xid, w);
      taken.push_back(calls[i].cookie);
    } else {
      // Given back: an earlier one once a newer one is held, or the last at the save.
      EXPECT_TRUE(calls[i].cookie != taken.back() || i + 1 == calls.size()) << calls[i].cookie;
    }
  }
  EXPECT_EQ(calls.back().method, "Uninhibit");
  const std::size_t count = calls.size();
  closeAndExpectZero(program, w);
  EXPECT_EQ(manager.calls().size(), count) << "nothing more asked at the close";
}

// Where no session manager answers, or one refuses, nothing changes: the close asks as before, a refusing manager is
// asked once, however often work becomes unsaved, and the program logs at most one line about it.
TEST_F(Launch, WithoutASessionManagerThatAnswersNothingChangesAndNothingIsLoggedTwice) {
  struct Case {
    const char* what;
    bool manager;
  };
  const Case cases[] = {{"a session bus without a session manager", false}, {"a session manager that refuses", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SessionBus bus;
    std::optional<FakeSessionManager> manager;
    if (c.manager) {
      manager.emplace(bus.address(), FakeSessionManager::Options{.answers = FakeSessionManager::Answers::Refuse});
      ASSERT_TRUE(manager->ready());
    }
    Program program(LUMATROPE_TEST_WORKSPACE, {}, {"DBUS_SESSION_BUS_ADDRESS", "GTK_USE_PORTAL"},
                    {kPatientWatchdog, "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    ::Window w = 0;
    ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedTable(x_, program, w));
    ASSERT_NO_FATAL_FAILURE(saveIntoTheLibrary(x_, program, w));
    ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedTable(x_, program, w));
    closeAndExpectZero(program, w);
    EXPECT_EQ(readAll(program.home() / "asked"), kQuestion);
    if (manager) {
      EXPECT_EQ(manager->calls().size(), 1u);
    }
    const std::string out = program.output();
    std::istringstream lines(out);
    int aboutIt = 0;
    for (std::string line; std::getline(lines, line);) aboutIt += line.find("Inhibit") != std::string::npos;
    EXPECT_LE(aboutIt, 1) << out;
    EXPECT_EQ(program.count("][ERROR]"), 0) << program.output();
  }
}

// The window answers whatever the session manager does: one that never answers the inhibition, and one that answers
// each call after half a second and the first only once the test lets it. A stroke makes the table unsaved and a
// twelve-letter rename gives a new reason a key at a time; the close then asks at once, naming the table as it was
// last renamed. The slow manager ends up holding the logout for the last name alone, every earlier inhibition given
// back, and all of it once the table is saved.
TEST_F(Launch, TheWindowAnswersWhileTheSessionManagerIsSlowOrNeverAnswers) {
  const std::string name = "wavesofglass";
  const std::string untitled = "Unsaved changes to \u201c\u2068Untitled\u2069\u201d",
                    named = "Unsaved changes to \u201c\u2068" + name + "\u2069\u201d";
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "answers after 0.5 s" : "never answers");
    SessionBus bus;
    FakeSessionManager manager(
        bus.address(), {.answers = answers ? FakeSessionManager::Answers::AtOnce : FakeSessionManager::Answers::Never,
                        .delay = answers ? 500ms : 0ms});
    ASSERT_TRUE(manager.ready());
    manager.hold();
    Program program(LUMATROPE_TEST_WORKSPACE,
                    [](const std::filesystem::path& home) { std::ofstream(home / "cancel") << ""; },
                    {"DBUS_SESSION_BUS_ADDRESS", "GTK_USE_PORTAL"},
                    {kPatientWatchdog, "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    const auto w = waitViewable(x_, kLimit);
    ASSERT_TRUE(w) << program.output();
    ASSERT_TRUE(program.waitFor("][INFO] Startup (ms): script ", kLimit)) << program.output();
    const auto told = [&](const std::string& report) { return readAll(program.home() / "unsaved") == report; };
    ASSERT_TRUE(eventually([&] { return told("0 \n"); })) << program.output();
    // A pencil stroke in the frame editor, unsaved from its first move.
    x_.press(*w, 300, 520);
    int moves = 0;
    ASSERT_TRUE(eventually([&] {
      ++moves;
      x_.pointTo(*w, 300 + moves % 400, 520 + moves % 150);
      return told("1 Untitled\n");
    })) << program.output();
    for (int i = 0; i < 10; ++i) x_.pointTo(*w, 500 + 10 * i, 600);
    x_.release();
    ASSERT_TRUE(eventually([&] { return manager.calls().size() == 1; })) << program.output();
    // Renamed in the name field at the table's top left. Keys that come before the field has the focus are lost (or
    // land in the name), so the keys wait a moment after the click, and the name is typed again over the whole field
    // until it is what was typed.
    const auto renamed = [&] { return told("1 " + name + "\n"); };
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (!renamed() && std::chrono::steady_clock::now() < end) {
      x_.click(*w, 280, 68);
      std::this_thread::sleep_for(300ms);
      x_.keys({"Control_L", "a"});
      for (const char letter : name) x_.keys({std::string(1, letter)});
      x_.keys({"Return"});
      eventually(renamed, 5s);
    }
    ASSERT_TRUE(renamed()) << readAll(program.home() / "unsaved") << program.output();
    x_.close(*w);
    ASSERT_TRUE(eventually([&] {
      return readAll(program.home() / "asked") ==
             "Quit and discard unsaved changes to \u201c\u2068" + name + "\u2069\u201d?\n";
    })) << readAll(program.home() / "asked")
        << program.output();
    std::vector<FakeSessionManager::Call> calls = manager.calls();
    ASSERT_EQ(calls.size(), 1u) << "one call on its way at a time";
    EXPECT_EQ(calls[0].reason, untitled);
    EXPECT_EQ(calls[0].xid, *w);
    if (answers) {
      manager.release();
      const auto seen = [&] {
        std::vector<std::string> all;
        for (const auto& call : manager.calls())
          all.push_back(call.method + " " + std::to_string(call.cookie) + " " + call.reason);
        return all;
      };
      const std::vector<std::string> held{"Inhibit 41 " + untitled, "Inhibit 42 " + named, "Uninhibit 41 "};
      ASSERT_TRUE(eventually([&] { return seen().size() >= held.size(); })) << program.output();
      EXPECT_EQ(seen(), held);
      ASSERT_NO_FATAL_FAILURE(saveIntoTheLibrary(x_, program, *w));
      auto all = held;
      all.push_back("Uninhibit 42 ");
      ASSERT_TRUE(eventually([&] { return seen().size() >= all.size(); })) << program.output();
      EXPECT_EQ(seen(), all);
      EXPECT_EQ(manager.mostUnanswered(), 1);
    }
    std::filesystem::remove(program.home() / "cancel");
    closeAndExpectZero(program, *w);
  }
}

// Where no session bus runs, the program starts none: no D-Bus library of the program or of its web engine runs
// dbus-launch (a stand-in first on the path records any run; the library's own fixed path is caught by the processes
// the bus would leave behind), nothing is held up, the close asks as ever, and no process of the run outlives it.
TEST_F(Launch, WhereNoSessionBusRunsTheProgramStartsNoneAndLeavesNothingBehind) {
  char folder[] = "/tmp/lumatrope-path-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path bin = folder, runs = bin / "runs";
  std::ofstream(bin / "dbus-launch") << "#!/bin/sh\necho \"$@\" >> '" << runs.string() << "'\nexit 1\n";
  std::filesystem::permissions(bin / "dbus-launch", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  Program program(LUMATROPE_TEST_WORKSPACE,
                  [](const std::filesystem::path& home) { std::ofstream(home / "cancel") << ""; },
                  {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "PATH"},
                  {kPatientWatchdog, "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin")});
  // In place before the program's first thread: the environment it started with already names no bus.
  EXPECT_TRUE(eventually([&] {
    const std::string environment = '\0' + readAll("/proc/" + std::to_string(program.pid()) + "/environ");
    return environment.find(std::string("\0DBUS_SESSION_BUS_ADDRESS=disabled:\0", 36)) != std::string::npos;
  }));
  ::Window w = 0;
  ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedTable(x_, program, w));
  x_.close(w);
  ASSERT_TRUE(eventually([&] { return readAll(program.home() / "asked") == kQuestion; })) << program.output();
  std::filesystem::remove(program.home() / "cancel");
  closeAndExpectZero(program, w);
  EXPECT_TRUE(eventually([&] { return processesOf(program.home()).empty(); })) << "no process of the run is left";
  for (const pid_t left : processesOf(program.home())) ::kill(left, SIGKILL);
  EXPECT_EQ(readAll(runs), "") << "dbus-launch was run";
  EXPECT_EQ(program.count("][lumatrope_lib][INFO] Logout can't wait for unsaved work: no session bus runs\n"), 1)
      << program.output();
  EXPECT_EQ(program.count("][ERROR]"), 0) << program.output();
  std::filesystem::remove_all(bin);
}

// The crash files in the program's log folder.
std::vector<std::filesystem::path> crashFiles(const Program& program) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(program.logFile().parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().filename().string().rfind("crash_", 0) == 0) found.push_back(it->path());
  }
  return found;
}

// In the real process the web engine has its own fault handler; an overflow is still reported, and every
// other fault still reaches the engine and ends the process as the system would, its backtrace in a crash
// file beside the log.
TEST_F(Launch, AStackOverflowIsReportedNamingTheThreadAndAnyOtherFaultEndsTheProcess) {
  struct Case {
    const char* where;
    std::optional<std::regex> overflow;  // on standard error and in the report
    std::optional<std::regex> fault;     // in the report
  };
  const Case cases[] = {
      {"main", std::regex("\nthread 'main' \\([0-9]+\\) has overflowed its stack\n"), std::nullopt},
      {"worker", std::regex("\nthread 'worker' \\([0-9]+\\) has overflowed its stack\n"), std::nullopt},
      {"null", std::nullopt, std::regex("at address 0x0\n")},
      // A bad function pointer: the address and the program counter are both 0x10, and the caller is named.
      {"jump", std::nullopt,
       std::regex("at address 0x10\nProgram counter 0x10\nCalled from [^\n]*lumatrope_test_shows\\(")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Program program(LUMATROPE_TEST_SHOWS, {}, {}, {std::string("LUMATROPE_TEST_OVERFLOW=") + c.where});
    const pid_t pid = program.pid();
    EXPECT_EQ(program.wait(kLimit), std::optional<int>(128 + SIGSEGV)) << program.output() << program.errors();
    const std::string errors = program.errors();
    if (c.overflow) {
      EXPECT_TRUE(std::regex_search(errors, *c.overflow)) << errors;
    } else {
      EXPECT_EQ(errors.find("has overflowed its stack"), std::string::npos) << errors;
    }
    const auto files = crashFiles(program);
    ASSERT_EQ(files.size(), 1u) << program.output();
    const std::string report = readAll(files.front());
    EXPECT_TRUE(std::regex_search(
        report, std::regex("^Lumatrope 1\\.0\\.1, started [-0-9]+ [:0-9]+ UTC as process " + std::to_string(pid) +
                           ", ended by a fault\\.\n"
                           "Signal 11 \\(SIGSEGV\\) at address 0x[0-9a-f]+\nProgram counter 0x[0-9a-f]+\n")))
        << report;
    for (const auto& expected : {c.overflow, c.fault}) {
      if (expected) {
        EXPECT_TRUE(std::regex_search(report, *expected)) << report;
      }
    }
    // The frames name the program and the function that faulted on the way.
    const auto trace = report.find("Backtrace:\n");
    ASSERT_NE(trace, std::string::npos) << report;
    EXPECT_NE(report.find("lumatrope_test_shows(", trace), std::string::npos) << report;
  }
}

// A start finds three reports of earlier runs and a FIFO under a report's name in the log folder: it opens no FIFO
// (which would wait for a writer for good), and keeps the three. A SIGSEGV sent to the program (kill, or a debugger's
// raise on its main thread) is no fault: the program runs on, ends as usual and leaves no report.
TEST_F(Launch, ThreeEarlierReportsAndAFifoSurviveAStartAndASentSegvLeavesNoReport) {
  const std::vector<std::string> reports = {"crash_2026-01-01_00-00-00_11.txt", "crash_2026-01-02_00-00-00_12.txt",
                                            "crash_2026-01-03_00-00-00_13.txt"};
  const std::string fifo = "crash_2026-02-01_00-00-00_20.txt";
  Program program(LUMATROPE_TEST_SHOWS,
                  [&](const std::filesystem::path& home) {
                    const std::filesystem::path logs = home / "data" / "qel.Lumatrope" / "logs";
                    std::filesystem::create_directories(logs);
                    for (const auto& name : reports) std::ofstream(logs / name) << name << '\n';
                    mkfifo((logs / fifo).c_str(), 0600);
                  },
                  {}, {kPatientWatchdog});
  const auto w = waitViewable(x_, kLimit);
  ASSERT_TRUE(w) << program.output() << program.errors();
  ASSERT_TRUE(program.waitFor(kStartLine, kLimit)) << program.output();
  ::kill(program.pid(), SIGSEGV);
  ::syscall(SYS_tgkill, program.pid(), program.pid(), SIGSEGV);
  closeAndExpectZero(program, *w);
  std::set<std::string> left;
  for (const auto& file : crashFiles(program)) left.insert(file.filename().string());
  EXPECT_EQ(left, (std::set<std::string>{reports[0], reports[1], reports[2], fifo})) << program.errors();
  for (const auto& name : reports) EXPECT_EQ(readAll(program.logFile().parent_path() / name), name + '\n');
  EXPECT_TRUE(std::filesystem::is_fifo(program.logFile().parent_path() / fifo));
}

// The web engine takes the faults of its own making and resumes: a WebAssembly read out of bounds in a script
// context of the host's own becomes the script's error, the program runs on, and its end leaves no crash file.
TEST_F(Launch, AWebAssemblyReadOutOfBoundsInAContextOfTheHostsOwnLeavesNoCrashFileAndTheProgramRunsOn) {
  Program program(LUMATROPE_TEST_SHOWS, {}, {}, {"LUMATROPE_TEST_OVERFLOW=wasm", kPatientWatchdog});
  const auto w = waitViewable(x_, kLimit);
  ASSERT_TRUE(w) << program.output() << program.errors();
  ASSERT_TRUE(program.waitFor("][webview][INFO] hostile calls refused\n", kLimit)) << program.output();
  EXPECT_EQ(readAll(program.home() / "wasm"),
            "RuntimeError: Out of bounds memory access (evaluating 'load(0x7ffffff0)')\n");
  EXPECT_EQ(crashFiles(program).size(), 1u) << "the run's own, empty, while it runs";
  closeAndExpectZero(program, *w);
  EXPECT_TRUE(crashFiles(program).empty());
}

// A fresh profile's table exported for Serum, then Export again and Surge XT, each through the save dialog: both
// files are written, and the run ends with exit 0 and no crash file.
TEST_F(Launch, AnExportForSerumAndThenForSurgeXtEndsWithZeroAndNoCrashFile) {
  Program program(LUMATROPE_TEST_WORKSPACE, {}, {}, {kPatientWatchdog});
  ::Window w = 0;
  ASSERT_NO_FATAL_FAILURE(startWithAnUnsavedTable(x_, program, w));
  const std::filesystem::path saved = program.home() / "library" / "saved.wav";
  // The target in the dialog's list, then its Export button; a key the page was not yet listening for is lost,
  // so the steps are taken again while the file is not there.
  const auto exportFor = [&](int targetY, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      x_.keys({"Control_L", "e"});
      if (!eventually([&] { return x_.viewable(w); }, 10s)) break;
      std::this_thread::sleep_for(500ms);
      x_.click(w, 260, targetY);
      x_.click(w, 1048, 691);
      eventually(done, 10s);
    }
    return done();
  };
  ASSERT_TRUE(exportFor(289, [&] { return readAll(saved).substr(0, 4) == "RIFF"; })) << program.output();
  ASSERT_TRUE(exportFor(381, [&] { return readAll(saved).substr(0, 4) == "vawt"; })) << program.output();
  closeAndExpectZero(program, w);
  EXPECT_TRUE(crashFiles(program).empty());
}

TEST_F(Launch, AFailedStartEndsWithExitCode101AndNoWindow) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> prepare;
    std::vector<std::string> unset;
  };
  const Case cases[] = {
      {"the log folder cannot be made",
       [](const std::filesystem::path& home) { std::ofstream(home / "data") << "a file where the folder goes"; },
       {}},
      {"there is no display", {}, {"DISPLAY", "WAYLAND_DISPLAY"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Program program(LUMATROPE_TEST_SHOWS, c.prepare, c.unset);
    EXPECT_EQ(program.wait(kLimit), std::optional<int>(101)) << program.output();
    EXPECT_EQ(program.count(kStartLine), 0);
  }
  EXPECT_FALSE(x_.find("Lumatrope"));
}

}  // namespace
}  // namespace lumatrope::testing
