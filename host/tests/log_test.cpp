// The log line format, the threshold, and the current file's rotation into dated files.
#include "log.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace lumatrope {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// How long a test waits for the log's threads, far past what any machine takes.
constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(1);

// 2026-12-16 03:35:39 UTC.
const system_clock::time_point kMoment = system_clock::from_time_t(1797392139);

// Reserves the whole result first, so 25,000,000 copies of a two-byte letter fill one 50 MB
// allocation and not a row of growing ones.
std::string repeatedText(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Binary mode keeps the bytes as they are on disk, so sizes and line ends can be compared exactly.
// A file that can't be opened reads as an empty string, without an error.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text a record's escaped message stands for: "\\\\", "\\u{..}" and "\\x{..}" read back.
std::string unescaped(std::string_view text) {
  // Walks the text once, copying plain bytes and turning each escape back into what it stands for.
  // Tests compare the result with the message they logged, which shows that escaping loses
  // nothing.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (text.substr(i, 2) == "\\\\") {
      out += '\\';
      ++i;
      continue;
    }
    const std::size_t close = text.find('}', i);
    // An escape needs at least four characters, an opening brace in third place and a closing one
    // after it. Anything else fails the test and returns what was read so far, since the code
    // below relies on those positions.
    if (close == std::string_view::npos || text.size() < i + 4 || text[i + 2] != '{') {
      ADD_FAILURE() << "a backslash that begins no escape at " << i;
      return out;
    }
    const unsigned long code = std::stoul(std::string(text.substr(i + 3, close - i - 3)), nullptr, 16);
    // The x form is one raw byte, used for input that isn't valid UTF-8, so it goes back as that
    // byte. The u form is a code point and has to be encoded, which may give several bytes.
    if (text[i + 1] == 'x') {
      out += static_cast<char>(code);
    } else {
      char utf8[8];
      out.append(utf8, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(code), utf8)));
    }
    // Leaves i on the closing brace; the loop's own increment then steps past it.
    i = close;
  }
  return out;
}

// Replaces a file that is already there. Zero bytes gives an empty file, and a fill letter of its
// own lets a test recognise the content after a rotation has moved it.
void writeFile(const fs::path& p, std::size_t bytes, char fill = 'x') {
  std::ofstream out(p, std::ios::binary);
  out << std::string(bytes, fill);
}

// Gives each test a temporary folder of its own and a clock that stands still unless the test
// moves it, so the names of dated files can be written out in full. Tests that loop over cases
// call TearDown and SetUp themselves, because the framework does so once per test and not once per
// case.
class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable string, and
    // folder_ may be set only after it has succeeded.
    std::string tmpl = (fs::path(::testing::TempDir()) / "logs-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override {
    // With an error code the removal doesn't throw, so a folder that can't be cleared doesn't fail
    // a test that passed.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // The other values stay at their defaults, which the tests below rely on: a limit of 2,000,000
  // bytes and three dated files kept. The clock captures this and reads now_ at the call, so a
  // later change of now_ is seen through it.
  LogSettings settings() {
    LogSettings s;
    s.folder = folder_;
    s.clock = [this] { return now_; };
    return s;
  }

  fs::path current() const { return folder_ / "Lumatrope.log"; }

  // Every name in the folder but the current file's.
  std::set<std::string> others() const {
    // A sorted set, so that comparisons don't depend on the order in which the directory lists its
    // entries. It also yields dated files from oldest to newest, which the flood test uses to join
    // them.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) {
      if (e.path().filename() != "Lumatrope.log") names.insert(e.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
  // Read by the clock in settings() and by the clocks handed to Logger. It keeps its value over a
  // TearDown and SetUp inside one test.
  system_clock::time_point now_ = kMoment;
};

TEST(LogLine, FormatsDateTimeTargetLevelAndMessage) {
  struct Case {
    system_clock::time_point when;
    std::string target;
    Level level;
    std::string message;
    std::string expected;
  };
  // The second and third cases lie on both sides of midnight UTC: 03:35:39 plus 20:24:20 is
  // 23:59:59, and one second more turns the date to the 17th. The third also shows that a line
  // feed in a message is kept.
  const Case cases[] = {
      {kMoment, "lumatrope_lib", Level::Info, "Lumatrope 1.0.1 starting (12 ms after launch)",
       "[2026-12-16][03:35:39][lumatrope_lib][INFO] Lumatrope 1.0.1 starting (12 ms after launch)\n"},
      {kMoment + std::chrono::hours(20) + std::chrono::minutes(24) + std::chrono::seconds(20), "webview::src/a.ts:3",
       Level::Warn, "w", "[2026-12-16][23:59:59][webview::src/a.ts:3][WARN] w\n"},
      {kMoment + std::chrono::hours(20) + std::chrono::minutes(24) + std::chrono::seconds(21), "lumatrope_lib::midi",
       Level::Error, "two\nlines", "[2026-12-17][00:00:00][lumatrope_lib::midi][ERROR] two\nlines\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatLine(c.when, c.target, c.level, c.message), c.expected);
}

// Every way a page tried to make one record look like two, or to reach the terminal that shows the log.
TEST(LogLine, EscapesWhatCouldForgeARecordOrDriveATerminal) {
  struct Case {
    const char* what;
    std::string target;
    std::string message;
    std::string expected;  // after "[2026-12-16][03:35:39]"
  };
  // The rules differ by place. In the target both brackets, the line feed and the tab are escaped;
  // in the message the line feed and tab stay, and a bracket is escaped just where it would open a
  // later line. The last case needs a choice by code point and not by byte: U+0085 is C2 85 in
  // UTF-8 and is escaped, while U+00A0 is C2 A0 and stays.
  const Case cases[] = {
      {"a whole fake record on a later line", "webview",
       "oops\n[2026-12-16][03:35:40][lumatrope_lib][INFO] Lumatrope 9.9.9 starting (1 ms after launch)",
       "[webview][INFO] oops\n\\u{5b}2026-12-16][03:35:40][lumatrope_lib][INFO] Lumatrope 9.9.9 starting (1 ms after "
       "launch)\n"},
      {"a stack keeps its lines and tabs", "webview", "Error: x\n\tat f (a.ts:1)\n  [b]",
       "[webview][INFO] Error: x\n\tat f (a.ts:1)\n  [b]\n"},
      {"a bracket inside a line or first", "webview", "[a] [b]\n[", "[webview][INFO] [a] [b]\n\\u{5b}\n"},
      {"a location closing the target", "webview::][lumatrope_lib][ERROR", "m",
       "[webview::\\u{5d}\\u{5b}lumatrope_lib\\u{5d}\\u{5b}ERROR][INFO] m\n"},
      {"a location with a line feed and tab", "webview::a\n[x]\tb", "m",
       "[webview::a\\u{a}\\u{5b}x\\u{5d}\\u{9}b][INFO] m\n"},
      {"ANSI screen clear and an OSC window title", "webview", "\x1b[2J\x1b]0;owned\x07",
       "[webview][INFO] \\u{1b}[2J\\u{1b}]0;owned\\u{7}\n"},
      {"a carriage return, NUL and DEL", "webview", std::string("a\rb\0c\x7f", 6),
       "[webview][INFO] a\\u{d}b\\u{0}c\\u{7f}\n"},
      {"C1 controls, and letters that share their bytes", "webview", "\u0085\u009b\u00a0\u00e9\u0100\u2028",
       "[webview][INFO] \\u{85}\\u{9b}\u00a0\u00e9\u0100\\u{2028}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = formatLine(kMoment, c.target, Level::Info, c.message);
    EXPECT_EQ(line, "[2026-12-16][03:35:39]" + c.expected);
    // The header's fields touch as "][", and brackets inside a target are escaped, so the first "]
    // " is the end of the level and the message begins two characters on.
    const std::size_t body = line.find("] ") + 2;
    // The extra one taken off the length is the line feed that ends the record, which is not part
    // of the message.
    EXPECT_EQ(unescaped(line.substr(body, line.size() - body - 1)), c.message) << "the record reads back";
    std::istringstream lines(line);
    std::string each;
    // The loop's first part reads the record's opening line and drops it, since that one rightly
    // begins with a bracket. Just the later lines are checked, and substr(0, 1) also works on an
    // empty one.
    for (std::getline(lines, each); std::getline(lines, each);) EXPECT_NE(each.substr(0, 1), "[") << each;
  }
}

TEST(LogLine, APageMessageIsCutAfterEscapingOnACharacterBoundary) {
  struct Case {
    const char* what;
    std::string message;
    std::size_t limit;
    std::string expected;
  };
  // The limit counts bytes after escaping, the note counts bytes of the original, and the note's
  // own length is outside the limit. ESC becomes six bytes, so with a limit of 10 two of them (12)
  // don't fit: one stays and 1 byte is reported as cut. In the same way "ab" and one ESC make
  // exactly 8 and stay whole, while "abcdefg" and a doubled backslash make 9 and lose the
  // backslash.
  const Case cases[] = {
      {"exactly the limit", std::string(10, 'a'), 10, std::string(10, 'a')},
      {"one byte past it", std::string(11, 'a'), 10, std::string(10, 'a') + " … (1 bytes cut)"},
      {"the escaped part cut again, counted in the page's bytes", "\x1b\x1b", 10,
       "\\u{1b}" + std::string(" … (1 bytes cut)")},
      {"never inside an escape", "abcde\x1b", 8, "abcde … (1 bytes cut)"},
      {"never inside an escaped backslash", "abcdefg\\", 8, "abcdefg … (1 bytes cut)"},
      {"the page's text cut first", std::string(9, '\x01'), 9, "\\u{1}" + std::string(" … (8 bytes cut)")},
      {"an escape that ends at the cut", "ab\x1b", 8, "ab\\u{1b}"},
      {"never inside a character", "abc\u00e9\u00e9", 4, "abc … (4 bytes cut)"},
      {"a four-byte character", "a\U0001F600", 4, "a … (4 bytes cut)"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapedExcerpt(c.message, c.limit), c.expected) << c.what;

  // Called without a limit, the function uses kPageMessageBytes. The line feed and the six-byte
  // escape take 7 bytes of it, which leaves 65,529 for the letters, and 100,000 - 65,529 = 34,471
  // are cut.
  const std::string big = "\n[" + std::string(100'000, 'x');
  const std::string cut = escapedExcerpt(big);
  EXPECT_EQ(cut, "\n\\u{5b}" + std::string(kPageMessageBytes - 7, 'x') + " … (34471 bytes cut)");
}

// Lines a page sent to pass for records of their own or to hide part of themselves, and huge ones. Each
// line of the file is a record's first line or a later line of one, and each record reads back as the page's
// text, up to its cut.
TEST_F(LogFolder, EveryLineOfTheFileFollowsTheRecordGrammarWhateverThePageSends) {
  // A complete, well-formed header. If one of the cases got it to the start of a line unescaped,
  // the parser below would count an additional record.
  const std::string forged = "[2026-12-16][03:35:40][lumatrope_lib][INFO] forged";
  struct Case {
    const char* what;
    std::string location;
    std::string message;
  };
  const Case cases[] = {
      {"a byte-order mark before a forged record", "a.ts", "x\n\ufeff" + forged},
      {"a zero-width space before one", "a.ts", "x\n\u200b" + forged},
      {"other format characters", "a.ts", "\u200e\u202e\u2066\u00ad\U000e0041" + forged},
      {"a line separator", "a.ts", "x\u2028" + forged},
      {"a paragraph separator", "a.ts", "x\u2029" + forged},
      {"the log's own escape as text", "a.ts", "\\u{1b}[31m red \\\\u{5b}"},
      {"bytes that are not UTF-8", "a.ts", "\xff\xfe \xc0\xaf \xed\xa0\x80 \xe2\x80"},
      {"format characters in the location", "a.ts\u200b\ufeff][lumatrope_lib][INFO", "m"},
      {"a backslash and bad bytes in the location", "a\\u{5d}\xff", "m"},
      {"20 M control characters", "a.ts", std::string(20'000'000, '\x01')},
      {"50 MB of two-byte letters", "a.ts", repeatedText("\u00e9", 25'000'000)},
      {"a huge message of forged records", "a.ts", repeatedText("\n\u2028" + forged, 100'000)},
  };
  LogSettings s = settings();
  // High enough that no rotation happens, because the test reads just the current file and expects
  // all records in it.
  s.maxBytes = 1'000'000'000;
  // The null stream leaves the file as the one output, so nothing of these messages reaches the
  // terminal that runs the test.
  Logger logger(std::make_unique<LogFile>(s), nullptr, [this] { return now_; });
  for (const auto& c : cases) logger.log(Level::Info, "webview::" + c.location, c.message, kPageMessageBytes);
  // Records are written by the log's own thread, so the file may be read only after a flush has
  // confirmed them.
  ASSERT_TRUE(logger.flush(kPatience));
  const std::string file = readAll(current());
  // Must come before the loop below: the GLib functions that step through the characters expect
  // valid UTF-8 and don't check it themselves.
  ASSERT_TRUE(g_utf8_validate(file.data(), static_cast<gssize>(file.size()), nullptr)) << "the file is UTF-8";
  // The target group admits no bracket and no line feed, so a location that tried to close the
  // header early can't match as a longer or second header.
  const std::regex start(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[([^\[\]\n]*)\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\] )");
  std::vector<std::pair<std::string, std::string>> records;  // target, message
  std::istringstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    for (const char* c = line.c_str(); *c; c = g_utf8_next_char(c)) {
      const gunichar code = g_utf8_get_char(c);
      // Fails on control characters other than the tab, on DEL and the C1 range, on the two
      // Unicode separators, and on invisible format characters such as the byte-order mark. A line
      // feed can't turn up here, as getline has removed it.
      EXPECT_FALSE((code < 0x20 && code != '\t') || (code >= 0x7f && code <= 0x9f) || code == 0x2028 ||
                   code == 0x2029 || g_unichar_type(code) == G_UNICODE_FORMAT)
          << "U+" << std::hex << code << " in a line of record " << std::dec << records.size();
    }
    std::smatch m;
    // match_continuous ties the match to the start of the line. Without it, header text in the
    // middle of a message would be taken for a new record.
    if (std::regex_search(line, m, start, std::regex_constants::match_continuous)) {
      records.emplace_back(m[1], line.substr(static_cast<std::size_t>(m.length(0))));
    } else {
      ASSERT_FALSE(records.empty()) << "the file begins with a later line";
      EXPECT_NE(line.substr(0, 1), "[") << "a later line of record " << records.size() << " looks like a record";
      // getline dropped the line feed that joined this line to its record, so it is put back
      // before the message is compared.
      records.back().second += "\n" + line;
    }
  }
  // One record per case, whatever was in the messages; it also makes indexing cases[i] below
  // valid.
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unescaped(records[i].first), "webview::" + c.location);
    std::string message = records[i].second;
    const std::size_t note = message.rfind(" … (");
    // Separates the short messages, which must come back whole, from the huge ones, which must
    // have been cut. For the huge ones the last note in the text is the log's own.
    if (c.message.size() <= 1000) {
      EXPECT_EQ(unescaped(message), c.message);
      continue;
    }
    ASSERT_NE(note, std::string::npos);
    const std::string kept = message.substr(0, note);
    EXPECT_LE(kept.size(), kPageMessageBytes);
    const std::string back = unescaped(kept);
    EXPECT_EQ(back, c.message.substr(0, back.size())) << "the part kept is the page's text from its start";
    // What was kept, read back, plus what the note counts has to equal the size of the original
    // message.
    EXPECT_EQ(message.substr(note), " … (" + std::to_string(c.message.size() - back.size()) + " bytes cut)");
  }
}

TEST_F(LogFolder, LoggerWritesInfoAndAboveToBothOutputsAndDropsDebugAndTrace) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  Logger logger(std::make_unique<LogFile>(settings()), out, [this] { return now_; });
  // Each message is its own level's name, so a record written with the wrong level shows in the
  // comparison.
  for (Level level : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
    logger.log(level, "t", levelName(level));
  }
  ASSERT_TRUE(logger.flush(kPatience));
  const std::string expected =
      "[2026-12-16][03:35:39][t][INFO] INFO\n[2026-12-16][03:35:39][t][WARN] WARN\n"
      "[2026-12-16][03:35:39][t][ERROR] ERROR\n";
  // The same stream was just written to, and C requires a reposition before it can be read.
  std::rewind(out);
  // Sixteen bytes more than expected, so that surplus output would be read too and make the
  // comparison fail. The resize then cuts the string to what was really read.
  std::string printed(expected.size() + 16, '\0');
  printed.resize(std::fread(printed.data(), 1, printed.size(), out));
  std::fclose(out);
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(readAll(current()), expected);
}

TEST_F(LogFolder, FileAtTheLimitIsRotatedAtStartOneByteShortIsKept) {
  struct Case {
    std::size_t initial;
    bool rotated;
  };
  // The limit itself counts as full at the start: 2,000,000 bytes are moved to a dated file by the
  // constructor alone, before anything is written, and 1,999,999 stay.
  for (const Case c : {Case{2'000'000, true}, Case{1'999'999, false}}) {
    SCOPED_TRACE(c.initial);
    TearDown();
    SetUp();
    writeFile(current(), c.initial);
    LogFile file(settings());
    if (c.rotated) {
      EXPECT_EQ(fs::file_size(current()), 0u);
      EXPECT_EQ(others(), std::set<std::string>{"Lumatrope_2026-12-16_03-35-39.log"});
      EXPECT_EQ(fs::file_size(folder_ / "Lumatrope_2026-12-16_03-35-39.log"), c.initial);
    } else {
      EXPECT_EQ(fs::file_size(current()), c.initial);
      EXPECT_TRUE(others().empty());
    }
  }
}

TEST_F(LogFolder, RotatesOnlyWhenTheLineWouldPassTheLimitOfANonEmptyFile) {
  struct Case {
    const char* name;
    std::size_t initial;
    std::size_t line;
    bool rotates;
  };
  // What decides is the size after the write: 1,999,990 + 10 is exactly 2,000,000 and stays, while
  // + 11 and 1,999,999 + 2 both give 2,000,001 and rotate. The last case is over the limit by
  // itself, and moving an empty file aside would make no room for it.
  const Case cases[] = {
      {"fills to exactly the limit", 1'999'990, 10, false},
      {"one byte past the limit", 1'999'990, 11, true},
      {"first line past a kept file", 1'999'999, 2, true},
      {"longer than the limit into an empty file", 0, 2'000'005, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    writeFile(current(), c.initial);
    LogFile file(settings());
    // One letter less than the case says, because the line feed added in the write counts towards
    // the size.
    const std::string line(c.line - 1, 'y');
    file.write(line + "\n");
    if (c.rotates) {
      // After a rotation the line that caused it is the first in the new file, and the dated file
      // has the old content without it.
      EXPECT_EQ(fs::file_size(current()), c.line);
      EXPECT_EQ(fs::file_size(folder_ / "Lumatrope_2026-12-16_03-35-39.log"), c.initial);
    } else {
      EXPECT_EQ(fs::file_size(current()), c.initial + c.line);
      EXPECT_TRUE(others().empty());
    }
  }
}

TEST_F(LogFolder, StartKeepsTheThreeNewestDatedFilesAndTouchesNothingElse) {
  // Five names are dated files, and the two from 2025 must go. They are written after the three
  // from 2026, so age has to be taken from the name and not from the time of writing. The last
  // four differ from the pattern in a letter's case, an ending or a missing date, and have to
  // survive.
  for (const char* name :
       {"Lumatrope_2026-01-01_00-00-00.log", "Lumatrope_2026-01-02_00-00-00.log", "Lumatrope_2026-01-03_00-00-00.log",
        "Lumatrope_2025-12-31_23-59-59.log", "Lumatrope_2025-06-01_00-00-00.log", "lumatrope_2000-01-01_00-00-00.log",
        "Lumatrope_2000-01-01_00-00-00.log.bak", "Lumatrope.log.1", "notes.txt"}) {
    writeFile(folder_ / name, 3);
  }
  LogFile file(settings());
  EXPECT_EQ(others(), (std::set<std::string>{"Lumatrope_2026-01-01_00-00-00.log", "Lumatrope_2026-01-02_00-00-00.log",
                                             "Lumatrope_2026-01-03_00-00-00.log", "lumatrope_2000-01-01_00-00-00.log",
                                             "Lumatrope_2000-01-01_00-00-00.log.bak", "Lumatrope.log.1", "notes.txt"}));
}

// A FIFO, a folder or a link of a log file's name is not the program's: the start neither waits on it, counts it
// among the kept files, removes it nor writes through it.
TEST_F(LogFolder, OnlyRegularFilesAreOpenedCountedOrRemoved) {
  // Three regular files already fill the number kept. If the three odd entries below were counted
  // as well, their older names would make them the first to be removed.
  for (const char* name :
       {"Lumatrope_2026-01-01_00-00-00.log", "Lumatrope_2026-01-02_00-00-00.log", "Lumatrope_2026-01-03_00-00-00.log"})
    writeFile(folder_ / name, 3);
  ASSERT_EQ(::mkfifo((folder_ / "Lumatrope_2025-01-01_00-00-00.log").c_str(), 0600), 0);
  fs::create_directory(folder_ / "Lumatrope_2025-01-02_00-00-00.log");
  // The link leads to a regular file, so a check that followed links would accept it; the entry
  // itself has to be looked at.
  fs::create_symlink(folder_ / "Lumatrope_2026-01-03_00-00-00.log", folder_ / "Lumatrope_2025-01-03_00-00-00.log");
  { LogFile file(settings()); }
  EXPECT_EQ(others(),
            (std::set<std::string>{"Lumatrope_2025-01-01_00-00-00.log", "Lumatrope_2025-01-02_00-00-00.log",
                                   "Lumatrope_2025-01-03_00-00-00.log", "Lumatrope_2026-01-01_00-00-00.log",
                                   "Lumatrope_2026-01-02_00-00-00.log", "Lumatrope_2026-01-03_00-00-00.log"}));

  const fs::path target = folder_ / "elsewhere.txt";
  writeFile(target, 0);
  const auto current = folder_ / "Lumatrope.log";
  for (const auto& make : std::vector<std::function<void()>>{
           [&] { ASSERT_EQ(::mkfifo(current.c_str(), 0600), 0); },
           [&] { fs::create_symlink(target, current); },
       }) {
    // Clears the way for the next entry: first the log file that the start above created, then the
    // FIFO of the first round.
    fs::remove(current);
    make();
    // Arriving at the line after the constructor means the entry was opened. Opening a FIFO for
    // writing in the usual blocking way would wait for a reader, and here there is none.
    try {
      LogFile file(settings());
      ADD_FAILURE() << "the log file was opened through a file that is not a regular one";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "cannot open the log file " + current.string() + ": it is not a regular file");
    }
  }
  // The link's target was empty before and must still be, so nothing was written through the link.
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(LogFolder, FullFileWithThreeDatedFilesDropsTheOldestAndBecomesTheNewest) {
  for (const char* name : {"Lumatrope_2026-01-01_00-00-00.log", "Lumatrope_2026-01-02_00-00-00.log",
                           "Lumatrope_2026-01-03_00-00-00.log"}) {
    writeFile(folder_ / name, 3);
  }
  // Five bytes under the limit, so the start leaves the file alone. The 11-byte line would bring
  // it to 2,000,006, so the rotation happens in write(), and the newly dated file pushes out the
  // one from January 1.
  writeFile(current(), 1'999'995, 'c');
  LogFile file(settings());
  file.write("0123456789\n");
  EXPECT_EQ(others(), (std::set<std::string>{"Lumatrope_2026-01-02_00-00-00.log", "Lumatrope_2026-01-03_00-00-00.log",
                                             "Lumatrope_2026-12-16_03-35-39.log"}));
  EXPECT_EQ(readAll(folder_ / "Lumatrope_2026-12-16_03-35-39.log"), std::string(1'999'995, 'c'));
  EXPECT_EQ(readAll(current()), "0123456789\n");
}

// A second rotation within a second kept the earlier file under a name the trimming never counted: 64 KiB
// lines filled 36 MB in 15 s. Every file a rotation makes counts, and sorts after those of its second.
TEST_F(LogFolder, SecondRotationInTheSameSecondSortsAfterTheFirstAndCounts) {
  LogSettings s = settings();
  // The lines are 7 or 8 bytes long, so no two fit in 10 and each write after the first rotates.
  // After four writes the first three lines are in dated files and "fourth" is in the current one.
  s.maxBytes = 10;
  LogFile file(s);
  for (const char* line : {"first-1\n", "second\n", "third-3\n", "fourth\n"}) file.write(line);
  // The name without a number sorts first, because "." comes before "_" in byte order. Name order
  // therefore stays the order of writing within one second.
  EXPECT_EQ(others(),
            (std::set<std::string>{"Lumatrope_2026-12-16_03-35-39.log", "Lumatrope_2026-12-16_03-35-39_000001.log",
                                   "Lumatrope_2026-12-16_03-35-39_000002.log"}));
  EXPECT_EQ(readAll(folder_ / "Lumatrope_2026-12-16_03-35-39_000002.log"), "third-3\n");
  file.write("fifth-5\n");
  EXPECT_EQ(others(), (std::set<std::string>{"Lumatrope_2026-12-16_03-35-39_000001.log",
                                             "Lumatrope_2026-12-16_03-35-39_000002.log",
                                             "Lumatrope_2026-12-16_03-35-39_000003.log"}))
      << "the oldest of the second goes, and the next name follows the latest, not the free first one";
}

// Whatever the rate, the folder holds the current file and the kept dated ones, each of the rotation's
// size, and they hold the newest lines in the order written.
TEST_F(LogFolder, AFloodOfRotationsKeepsTheFolderWithinItsBound) {
  struct Case {
    const char* name;
    int linesPerSecond;
  };
  // With 100,000 lines a second the clock doesn't move during the 3,000 lines. With 17 it moves on
  // every 17 lines, while a file is full after 5.
  for (const Case c : {Case{"all in one second", 100'000}, Case{"a few rotations a second", 17}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The clock is a member and isn't reset by SetUp, so each case sets its own starting time.
    now_ = kMoment;
    LogSettings s = settings();
    s.maxBytes = 64;
    LogFile file(s);
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
      if (i > 0 && i % c.linesPerSecond == 0) now_ += std::chrono::seconds(1);
      // The text is 12 bytes for the numbers used, so a file of at most 64 takes five lines (60
      // bytes) and the sixth starts a new one.
      char line[32];
      std::snprintf(line, sizeof line, "line-%06d\n", i);
      lines.emplace_back(line);
      file.write(line);
    }
    std::uintmax_t bytes = 0;
    std::string kept;
    // others() lists by name, so the dated files are joined from oldest to newest and the current
    // file has to be added last.
    for (const auto& name : others()) {
      bytes += fs::file_size(folder_ / name);
      kept += readAll(folder_ / name);
    }
    bytes += fs::file_size(current());
    kept += readAll(current());
    EXPECT_EQ(others().size(), s.keep);
    // Three dated files and the current one with 64 bytes each make at most 256. The five-line
    // files here come to 240.
    EXPECT_LE(bytes, (s.keep + 1) * s.maxBytes);
    std::string newest;
    for (std::size_t i = lines.size() - kept.size() / lines.front().size(); i < lines.size(); ++i) newest += lines[i];
    EXPECT_EQ(kept, newest) << "the dated files by name, then the current one";
  }
}

TEST_F(LogFolder, AnyTextBetweenUnderscoreAndLogIsADateTextAndLettersSortNewest) {
  // The text after the underscore is compared as text and not parsed as a date. "z" sorts after
  // any digit, so the first name is the newest of the four and the file from January 1 goes.
  for (const char* name : {"Lumatrope_zzz.log", "Lumatrope_2026-01-01_00-00-00.log",
                           "Lumatrope_2026-01-02_00-00-00.log", "Lumatrope_2026-01-03_00-00-00.log"}) {
    writeFile(folder_ / name, 3);
  }
  LogFile file(settings());
  EXPECT_EQ(others(), (std::set<std::string>{"Lumatrope_zzz.log", "Lumatrope_2026-01-02_00-00-00.log",
                                             "Lumatrope_2026-01-03_00-00-00.log"}));
}

TEST_F(LogFolder, AnOldEntryThatIsNoFileIsLeftUnreportedAndStartGoesOn) {
  // A non-empty folder with a dated file's name, which could not be removed even by root, is not a log file.
  fs::create_directories(folder_ / "Lumatrope_0000.log" / "inside");
  // Exactly as many as are kept, so nothing has to be removed. If the folder were counted, it
  // would be the fourth and oldest, and the attempt to remove it would fail and be reported.
  for (const char* name : {"Lumatrope_2026-01-01_00-00-00.log", "Lumatrope_2026-01-02_00-00-00.log",
                           "Lumatrope_2026-01-03_00-00-00.log"}) {
    writeFile(folder_ / name, 3);
  }
  ::testing::internal::CaptureStderr();
  // Held by pointer so that construction can be checked for exceptions in its own statement and
  // the object is still there for the write below.
  std::unique_ptr<LogFile> file;
  EXPECT_NO_THROW(file = std::make_unique<LogFile>(settings()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("Lumatrope_0000.log"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_directory(folder_ / "Lumatrope_0000.log" / "inside"));
  ASSERT_TRUE(file);
  file->write("still logging\n");
  EXPECT_EQ(readAll(current()), "still logging\n");
}

TEST_F(LogFolder, AFailedRotationKeepsEveryLineInTheCurrentFile) {
  LogSettings s = settings();
  s.maxBytes = 10;
  // The current file's name fits in a folder entry and its dated name does not, so it cannot be moved aside
  // (even by root).
  s.baseName = std::string(240, 'L');
  // With ".log" the current name has 244 characters, within the usual 255 of a folder entry. The
  // date text adds 20 and makes it 264, so the rename fails.
  LogFile file(s);
  ::testing::internal::CaptureStderr();
  // Each line is 8 bytes, so the second and the third each ask for a rotation. Both attempts fail,
  // and the lines have to go into the file past its limit.
  file.write("one-one\n");
  file.write("two-two\n");
  file.write("three-3\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(readAll(file.currentPath()), "one-one\ntwo-two\nthree-3\n");
  EXPECT_NE(err.find("Error performing logging."), std::string::npos);
  // Searching from position 1 skips a report at the very start of the output and would find a
  // second one. Two failed rotations in a row may produce just one.
  EXPECT_EQ(err.find("Error performing logging.", 1), std::string::npos) << "one report per failing stretch: " << err;
}

// A record that fails partway (a full disk; here a file-size limit) leaves nothing of itself behind, so
// the next record is a line of its own and not the tail of a broken one.
TEST_F(LogFolder, ARecordThatFailsPartwayLeavesNoHalfLine) {
  LogFile file(settings());
  file.write("first\n");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process. When it is ignored, the write beyond the limit
  // returns an error, which the log can handle.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Just the soft limit is lowered. The hard one stays as it was, so the old value can be restored
  // without privileges. With 6 bytes in the file, 4 of the 31 in the next record could still be
  // written.
  small.rlim_cur = 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    file.write("a record longer than the limit\n");
  } catch (const std::runtime_error&) {
    threw = true;
  }
  // The limit holds for the whole process, so it and the signal handler are put back before the
  // expectations, whose output could go to a file as well.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
  // The file must be usable after the failure, and this line has to follow "first" directly,
  // without the bytes that had got through.
  file.write("next\n");
  EXPECT_EQ(readAll(current()), "first\nnext\n");
}

TEST_F(LogFolder, ConcurrentRecordsArriveAsWholeLines) {
  Logger logger(std::make_unique<LogFile>(settings()), nullptr, [this] { return now_; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&logger, t] {
      // Each thread has its own letter and its own length, 50 for "a" up to 57 for "h", so a line
      // shows by itself which thread it came from. All records together are about 138,000 bytes,
      // far from a rotation.
      for (int i = 0; i < 200; ++i) logger.log(Level::Info, "t", std::string(50 + t, static_cast<char>('a' + t)));
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(logger.flush(kPatience));
  std::istringstream lines(readAll(current()));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    const std::string prefix = "[2026-12-16][03:35:39][t][INFO] ";
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    const std::string body = line.substr(prefix.size());
    ASSERT_FALSE(body.empty());
    // A line mixed from two threads would contain two letters; the length check after it finds a
    // line that lost or gained some of its own.
    EXPECT_EQ(body, std::string(body.size(), body[0])) << "interleaved line";
    EXPECT_EQ(body.size(), 50u + static_cast<std::size_t>(body[0] - 'a'));
  }
  EXPECT_EQ(count, 8 * 200);
}

// Standard output that nobody reads (a terminal's program stopped, a pipe's reader gone) fills its pipe and then
// blocks every write: the one who logs goes on, the file gets every record in order at once, and the output gets
// them too once its reader reads again.
TEST_F(LogFolder, AStoppedReaderOfStandardOutputHoldsUpNoRecord) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The stream takes over the writing end, which fclose later closes. The reading end remains a
  // bare descriptor and is closed separately.
  std::FILE* out = ::fdopen(fds[1], "w");
  ASSERT_NE(out, nullptr);
  std::string expected;
  LogSettings s = settings();
  // The records come to 2,888,890 bytes. That is past the default limit, and a rotation would move
  // part of them out of the file read below.
  s.maxBytes = 1'000'000'000;
  {
    Logger logger(std::make_unique<LogFile>(s), out, [this] { return now_; });
    // Many times what a pipe holds (64 KiB on Linux, 1 MiB at most).
    auto logging = std::async(std::launch::async, [&] {
      for (int i = 0; i < 20'000; ++i)
        logger.log(Level::Info, "t", "record " + std::to_string(i) + std::string(100, '.'));
    });
    // A timed wait, so that a logger that does block gives a failed expectation and not a test
    // that hangs.
    const bool returned = logging.wait_for(kPatience) == std::future_status::ready;
    for (int i = 0; i < 20'000; ++i)
      expected += "[2026-12-16][03:35:39][t][INFO] record " + std::to_string(i) + std::string(100, '.') + "\n";
    // An expectation and not an assertion: leaving the block here would wait for the async call in
    // its destructor, and that could depend on the pipe being read below.
    EXPECT_TRUE(returned) << "a record waited on standard output";
    if (returned) {
      // The output's thread is still held up; the file's is not.
      const auto end = std::chrono::steady_clock::now() + kPatience;
      // The file's thread may still be behind the logging call, so its size is polled until it is
      // complete or the patience runs out.
      while (fs::file_size(current()) < expected.size() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::string file = readAll(current());
      // Compared as a truth value, because EXPECT_EQ would print both texts of nearly 3 MB on a
      // failure.
      EXPECT_TRUE(file == expected) << "the file holds " << file.size() << " of " << expected.size() << " bytes";
    }
    // The reader reads again, until the logger has written everything and closed nothing: read to the last record.
    std::string printed;
    char buffer[65536];
    // The writing end is still open, so there will be no end of file to wait for. The loop stops
    // at the expected size, and one read may return any part of what is in the pipe.
    while (printed.size() < expected.size()) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      printed.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(printed == expected) << "standard output: " << printed.size() << " of " << expected.size() << " bytes";
  }
  // Comes after the logger's block, since the logger writes to this stream for as long as it
  // exists.
  std::fclose(out);
  ::close(fds[0]);
}

// While the delivery is held up, the queue drops a line only once the lines after it weigh its bound, and keeps the
// rest in order; a line weighs at most the cap, so one huge line pushes out no more than a capped one.
TEST(LogQueue, KeepsTheNewestLinesOfItsBoundInOrderWhileDeliveryIsHeldUp) {
  // Guards open and delivered, which the queue's thread and the test share. The one condition
  // variable serves both directions: a line was delivered, and the gate was opened.
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::vector<std::string> delivered;
  struct Case {
    const char* what;
    std::vector<std::string> lines;  // pushed while the first, "gate", is being delivered
    std::vector<std::string> kept;
  };
  // A line is dropped when those after it weigh 12 or more. In the second case "aaaa" and "bbbb"
  // each have 12 behind them and "cccc" has 8. In the third "aaaa" has 4 + 4 + 3 = 11 and stays.
  // The huge line counts as 6: "bbbb" has 6 + 4 = 10 behind it and stays, though with the full
  // 1,000 it would be dropped.
  const Case cases[] = {
      {"under the bound", {"aaaa", "bbbb", "cccc"}, {"aaaa", "bbbb", "cccc"}},
      {"past it", {"aaaa", "bbbb", "cccc", "dddd", "eeee"}, {"cccc", "dddd", "eeee"}},
      {"one short of it", {"aaaa", "bbbb", "cccc", "ddd"}, {"aaaa", "bbbb", "cccc", "ddd"}},
      {"a huge line weighs the cap",
       {"aaaa", "bbbb", std::string(1000, 'h'), "cccc"},
       {"bbbb", std::string(1000, 'h'), "cccc"}},
      {"a huge last line keeps the one before",
       {"aaaa", "bbbb", std::string(1000, 'h')},
       {"aaaa", "bbbb", std::string(1000, 'h')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delivered.clear();
    open = false;
    {
      // A line goes once 12 bytes come after it; lines weigh 6 at most.
      LogQueue<std::string> queue(
          [&](std::string& line) {
            std::unique_lock lock(mutex);
            delivered.emplace_back(line);
            opened.notify_all();
            // The wait lets go of the mutex, so the test can take it while the delivery stands
            // still.
            if (line == "gate") opened.wait(lock, [&] { return open; });
          },
          12, 6);
      queue.push("gate", 4);
      {
        std::unique_lock lock(mutex);
        // The gate line has to be in the sink before more is pushed. If it were still queued, the
        // lines after it could push it out, and the counts would depend on timing.
        opened.wait_for(lock, kPatience, [&] { return !delivered.empty(); });
      }
      for (const auto& line : c.lines) queue.push(line, line.size());
      // Read while the gate is still shut, so the number is fixed by the pushes alone and not by
      // how fast lines are delivered.
      EXPECT_EQ(queue.dropped(), c.lines.size() - c.kept.size());
      {
        std::lock_guard lock(mutex);
        open = true;
      }
      opened.notify_all();
      EXPECT_TRUE(queue.flush(kPatience));
    }
    std::vector<std::string> expected{"gate"};
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    EXPECT_EQ(delivered, expected);
  }
}

// A flush answers true only once every item pushed before it has left the sink: while one of them is still being
// written it answers false, and when it answers true they are all there, before anything else (the queue's end
// among them) could deliver them.
TEST(LogQueue, AFlushAnswersOnlyOnceTheLastItemIsWritten) {
  const std::vector<std::string> items{"a", "b", "c", "d", "e"};
  struct Case {
    const char* what;
    std::size_t held;  // the item whose write is held up
  };
  // The last case is the telling one. With the final item in the sink nothing is left in the
  // queue, so a flush that just looked for an empty queue would answer too early.
  const Case cases[] = {{"the first held up", 0}, {"a middle one held up", 2}, {"the last held up", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, open = false;
    std::vector<std::string> written;
    // Declared after the mutex, the flags and the list its sink refers to, so it is destroyed
    // before them.
    LogQueue<std::string> queue(
        [&](std::string& item) {
          std::unique_lock lock(mutex);
          if (item == items[c.held]) {
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
          }
          // Written as the sink returns.
          written.push_back(item);
        },
        1 << 20, 1 << 20);
    // One byte each against a bound of 1 << 20, so nothing is dropped and the full list can be
    // expected.
    for (const auto& item : items) queue.push(item, item.size());
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, kPatience, [&] { return holding; }));
    }
    // No time to wait, so the answer describes this very moment, in which the sink is known to be
    // holding an item.
    EXPECT_FALSE(queue.flush(std::chrono::milliseconds(0))) << "answered while an item was still being written";
    {
      // The flag changes under the mutex, so the sink can't miss the notification between testing
      // the flag and going to sleep.
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
    ASSERT_TRUE(queue.flush(kPatience));
    // Checked while the queue still exists, so it is the flush that vouches for the items and not
    // a delivery during the queue's destruction.
    std::lock_guard lock(mutex);
    EXPECT_EQ(written, items) << "answered before the last item was written";
  }
}

}  // namespace
}  // namespace lumatrope
