// The built program on a virtual X server: start-up line, window shown by the page or by the watchdog,
// and exit code 0 when the window is closed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "launch_support.h"

namespace lumatrope::testing {
namespace {

using namespace std::chrono_literals;

const std::string kStartLine = "][lumatrope_lib][INFO] Lumatrope 1.0.1 starting (";
const std::string kWarning = "][lumatrope_lib][WARN] The page didn't show the window; showing it anyway";

// Waits up to `limit` for the window titled Lumatrope to be on screen.
std::optional<::Window> waitViewable(XServer& x, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    if (auto w = x.find("Lumatrope"); w && x.viewable(*w)) return w;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One connection for the whole run: an X server resets when its last client leaves, and a test that
// connects during that reset would find no server.
XServer& sharedX() {
  static XServer x;
  return x;
}

class Launch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x_.connected()) << "no X server; run under xvfb-run -a"; }

  // Closes the window as a window manager would and expects the process to end with 0.
  void closeAndExpectZero(Program& program, ::Window w) {
    x_.close(w);
    EXPECT_EQ(program.wait(10s), std::optional<int>(0)) << program.output();
  }

  XServer& x_ = sharedX();
};

TEST_F(Launch, ThePageReachesEveryServiceShowsTheWindowAndClosingItExitsWithZero) {
  Program program(LUMATROPE_TEST_SHOWS);
  const auto w = waitViewable(x_, 20s);
  ASSERT_TRUE(w) << program.output();
  EXPECT_EQ(x_.size(*w), (std::pair{1280, 820}));
  EXPECT_EQ(x_.minimumSize(*w), (std::pair{720, 560}));
  ASSERT_TRUE(program.waitFor(kStartLine, 5s)) << program.output();
  // Past the watchdog's moment: the page showed the window itself (every bridge check passed).
  std::this_thread::sleep_for(4500ms);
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
  EXPECT_EQ(readAll(program.home() / "library" / "sub" / "b.wav"), "\x01\x02\x03");
  // Nothing past a NUL reached outside the chosen folder.
  for (const char* name : {"evil", "made", "library/x", "library/y", "library/z"}) {
    EXPECT_FALSE(std::filesystem::exists(program.home() / name)) << name;
  }
  // The hostile calls after it (the page's table) were each refused, and the host lived through them.
  EXPECT_TRUE(program.waitFor("][webview][INFO] hostile calls refused\n", 60s)) << program.output();
  // Before them, a table's bytes went through whole, and the small calls around it kept their order.
  EXPECT_EQ(readAll(program.home() / "library" / "table.wav").size(), 2u * 1024 * 1024);
  const std::string output = program.output();
  std::size_t at = 0;
  for (int i = 1; i <= 6; ++i) {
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
  ASSERT_TRUE(program.waitFor("][webview][INFO] transfer checks passed\n", 120s)) << program.output();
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
  Program program(LUMATROPE_TEST_SILENT);
  ASSERT_TRUE(program.waitFor(kStartLine, 20s)) << program.output();
  std::this_thread::sleep_for(2s);
  const auto hidden = x_.find("Lumatrope");
  ASSERT_TRUE(hidden) << "the window exists from the start, hidden";
  EXPECT_FALSE(x_.viewable(*hidden));
  const auto w = waitViewable(x_, 10s);
  ASSERT_TRUE(w) << program.output();
  ASSERT_TRUE(program.waitFor(kWarning, 2s)) << program.output();
  const std::string out = program.output();
  EXPECT_LT(out.find(kStartLine), out.find(kWarning));
  EXPECT_EQ(program.count(kStartLine), 1);
  EXPECT_EQ(program.count(kWarning), 1);
  closeAndExpectZero(program, *w);
}

TEST_F(Launch, TheRealPageMountsItsWorkspaceShowsTheWindowItselfAndClosingItExitsWithZero) {
  Program program(LUMATROPE_PROGRAM);
  const auto w = waitViewable(x_, 20s);
  ASSERT_TRUE(w) << program.output();
  EXPECT_EQ(program.count(kStartLine), 1) << program.output();
  // The window shows the program's icon, at the size the window manager asks for most.
  const auto icons = x_.iconSizes(*w);
  EXPECT_NE(std::find(icons.begin(), icons.end(), std::pair{32, 32}), icons.end()) << icons.size() << " icons";
  // The process keeps the program's name, by which it is found.
  EXPECT_EQ(readAll("/proc/" + std::to_string(program.pid()) + "/comm"), "lumatrope\n");
  // The page's one timing line, through the logging bridge (late on a loaded machine): the workspace was mounted, then
  // the window coloured and shown by the page, and the first frame drawn after it.
  const std::string timing = "][INFO] Startup (ms): script ";
  ASSERT_TRUE(program.waitFor(timing, 30s)) << program.output();
  const std::string out = program.output();
  const auto line = out.substr(out.find(timing), out.find('\n', out.find(timing)) - out.find(timing));
  for (const char* step :
       {", mounted ", ", effects ", ", window api ", ", background ", ", shown ", ", first frame ", "; total "}) {
    EXPECT_NE(line.find(step), std::string::npos) << step << " missing from " << line;
  }
  EXPECT_LT(line.find(", mounted "), line.find(", shown ")) << line;
  // Past the watchdog's moment: it found the window shown and kept quiet.
  std::this_thread::sleep_for(4500ms);
  EXPECT_EQ(program.count(kWarning), 0) << program.output();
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
// stand at the layout's widths (220 and 320) times the size, scaled once, with the panels' content filling them.
TEST_F(Launch, TheRealPageScalesItsColumnsOnceAtOtherInterfaceSizes) {
  for (const auto& [text, scale] : {std::pair{"0.75", 0.75}, std::pair{"1.5", 1.5}}) {
    SCOPED_TRACE(text);
    Program program(LUMATROPE_PROGRAM, [text = std::string(text)](const std::filesystem::path& home) {
      seedPageStorage(home, {{"lumatrope.uiScale", text}, {"lumatrope.theme", "midnight"}});
    });
    const auto w = waitViewable(x_, 20s);
    ASSERT_TRUE(w) << program.output();
    ASSERT_TRUE(program.waitFor("][INFO] Startup (ms): ", 30s)) << program.output();
    const auto [width, height] = x_.size(*w);
    // Through the library's empty area and the frame editor's canvas, 100 px above the audition bar. The panels are
    // drawn in the panel colour, the editor's body around its canvas in the darker page colour.
    const int y = height - static_cast<int>((52 + 100) * scale);
    const int libEdge = static_cast<int>(220 * scale) - 1;
    const int sideEdge = width - static_cast<int>(320 * scale);
    const auto columnsAt = [&](const std::vector<unsigned long>& row) {
      const auto panel = row[2];
      return row[libEdge] == panel && row[libEdge + 1] != panel && row[sideEdge] == panel &&
             row[sideEdge - 1] != panel && row[sideEdge - 1] == row[libEdge + 1];
    };
    std::vector<unsigned long> row;
    // The zoom and the layout after it land some frames after the start line.
    for (int i = 0; i < 50 && !(row.size() == static_cast<std::size_t>(width) && columnsAt(row)); ++i) {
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

TEST_F(Launch, ClosingTheWindowBeforeTheWatchdogEndsTheProcessQuietly) {
  Program program(LUMATROPE_TEST_SILENT);
  ASSERT_TRUE(program.waitFor(kStartLine, 20s)) << program.output();
  const auto w = x_.find("Lumatrope");
  ASSERT_TRUE(w);
  closeAndExpectZero(program, *w);
  EXPECT_EQ(program.count(kWarning), 0);
}

// The page asks before unsaved tables are lost; the host asks that in its own dialog, answered here by the
// test build's hook. The web view asks only after a person has interacted with the page.
TEST_F(Launch, ClosingWithUnsavedWorkAsksFirstAndCancelKeepsTheWindowOpen) {
  for (const bool unsaved : {false, true}) {
    SCOPED_TRACE(unsaved ? "with unsaved work" : "with nothing unsaved");
    Program program(LUMATROPE_TEST_WORKSPACE);
    const auto w = waitViewable(x_, 20s);
    ASSERT_TRUE(w) << program.output();
    ASSERT_TRUE(program.waitFor("][INFO] Startup (ms): script ", 30s)) << program.output();
    const std::filesystem::path asked = program.home() / "asked";
    // Into the table area, then a duplicated frame: the start table becomes one worth keeping.
    x_.click(*w, 640, 300);
    if (unsaved) {
      x_.keys({"Control_L", "d"});
      std::this_thread::sleep_for(1s);
      std::ofstream(program.home() / "cancel") << "";
      x_.close(*w);
      const auto end = std::chrono::steady_clock::now() + 20s;
      while (readAll(asked).empty() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
      EXPECT_EQ(readAll(asked), "Quit and discard unsaved changes to \u201cUntitled\u201d?\n") << program.output();
      std::this_thread::sleep_for(1s);
      EXPECT_TRUE(x_.find("Lumatrope") && x_.viewable(*w)) << "Cancel keeps the window";
      std::filesystem::remove(program.home() / "cancel");
    }
    closeAndExpectZero(program, *w);
    EXPECT_EQ(readAll(asked), unsaved ? "Quit and discard unsaved changes to \u201cUntitled\u201d?\n"
                                        "Quit and discard unsaved changes to \u201cUntitled\u201d?\n"
                                      : "");
  }
}

// In the real process the web engine has its own fault handler; an overflow is still reported, and every
// other fault still reaches the engine and ends the process as the system would.
TEST_F(Launch, AStackOverflowIsReportedNamingTheThreadAndAnyOtherFaultEndsTheProcess) {
  struct Case {
    const char* where;
    std::optional<std::regex> report;
  };
  const Case cases[] = {
      {"main", std::regex("\nthread 'main' \\([0-9]+\\) has overflowed its stack\n")},
      {"worker", std::regex("\nthread 'worker' \\([0-9]+\\) has overflowed its stack\n")},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Program program(LUMATROPE_TEST_SHOWS, {}, {}, {std::string("LUMATROPE_TEST_OVERFLOW=") + c.where});
    EXPECT_EQ(program.wait(30s), std::optional<int>(128 + SIGSEGV)) << program.output() << program.errors();
    const std::string errors = program.errors();
    if (c.report) {
      EXPECT_TRUE(std::regex_search(errors, *c.report)) << errors;
    } else {
      EXPECT_EQ(errors.find("has overflowed its stack"), std::string::npos) << errors;
    }
  }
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
    EXPECT_EQ(program.wait(20s), std::optional<int>(101)) << program.output();
    EXPECT_EQ(program.count(kStartLine), 0);
  }
  EXPECT_FALSE(x_.find("Lumatrope"));
}

}  // namespace
}  // namespace lumatrope::testing
