// The program's one logging facility: Info and above, to standard output and a rotating log file.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "log_queue.h"

namespace lumatrope {

enum class Level { Error, Warn, Info, Debug, Trace };

const char* levelName(Level level);

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Where and how the log file is kept. The folder and the clock are parameters so that rotation can be
// exercised on a scratch folder at chosen moments.
struct LogSettings {
  std::filesystem::path folder;
  std::string baseName = "Lumatrope";
  std::uintmax_t maxBytes = 2'000'000;
  std::size_t keep = 3;
  WallClock clock = [] { return std::chrono::system_clock::now(); };
};

// The per-user log folder: the user data folder (userDataFolder), the identifier, "logs". Throws
// std::runtime_error when there is no usable one.
std::filesystem::path defaultLogFolder(std::string_view identifier);

// A message as a record writes it, so that no message can pass for a record of its own, hide a part of
// itself from a viewer or drive a terminal: every control character but tab and line feed (U+0000–U+001F,
// U+007F, U+0080–U+009F), every format character (Unicode category Cf, such as U+200B and U+FEFF), U+2028
// and U+2029 as "\u{1b}" in lowercase hex, and a "[" that begins a later line as "\u{5b}"; a backslash as
// "\\", so no text of the message reads as an escape; a byte that is not part of valid UTF-8 as "\x{ff}".
// Later lines keep no prefix. A message is escaped once, as its record is formatted.
std::string escapeMessage(std::string_view message);

// A target as a record writes it: "[", "]" and every character escapeMessage escapes escaped the same way
// ("\u{5d}", tab and line feed too), so a location the page names can't close the target's brackets or end
// the line.
std::string escapeTarget(std::string_view target);

// How much of a page's message a record holds: as many bytes of the page's text, and as many once escaped.
inline constexpr std::size_t kPageMessageBytes = 65'536;

// No cut: the program's own messages are written whole.
inline constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

// `message` cut first at `limit` bytes on a character boundary, then escaped and, when that is longer than
// `limit` bytes, cut again (never inside an escape or a character) at `limit` bytes or less; when anything
// was left out, followed by " … (N bytes cut)", N the bytes of `message` left out. Only the part kept is
// escaped, so a huge message costs no more than a small one.
std::string escapedExcerpt(std::string_view message, std::size_t limit = kPageMessageBytes);

// "[2026-12-16][03:35:39][target][INFO] message\n", date and time in UTC, target and message escaped, the
// message cut as escapedExcerpt cuts it at `limit`.
std::string formatLine(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                       std::string_view message, std::size_t limit = kWhole);

// "<base>_2026-12-16_03-35-39.log", the moment in UTC.
std::string datedName(std::string_view baseName, std::chrono::system_clock::time_point when);

// The date text of a dated file's name, or nothing when the name is not a dated file's.
std::optional<std::string> datedText(std::string_view baseName, std::string_view fileName);

// The current log file with its size and rotation. Thread-safe: the size check, the rotation and the
// write of one line happen under one lock, so lines are never split or interleaved. A file moved aside
// takes its dated name, or after another rotation of the same second "<base>_<date text>_000001.log" and
// on, which the trimming counts and sorts after the earlier ones: the folder never holds more than the
// current file and `keep` dated ones, however fast it rotates.
class LogFile {
 public:
  // Creates the folder, opens the current file for appending, rotates it when it is already full and
  // trims the dated files. Throws std::runtime_error when the folder or the file cannot be made or the
  // full file cannot be rotated; an old file that cannot be deleted is only reported on standard error.
  explicit LogFile(LogSettings settings);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends one whole line, rotating first when it would take a non-empty file past the limit.
  // Throws std::runtime_error when the line cannot be written, and then leaves none of it in the file (or,
  // when the part written cannot be taken back, ends it before the next line); a failed rotation is reported on
  // standard error and the line goes into the current file instead, so no line is lost to it.
  void write(std::string_view line);

  std::filesystem::path currentPath() const;
  const LogSettings& settings() const { return settings_; }

 private:
  void openCurrent(bool truncate);
  void rotate();
  void moveCurrentAside();
  std::optional<std::string> keepNewest(std::size_t n);

  LogSettings settings_;
  std::mutex mutex_;
  int fd_ = -1;
  std::uintmax_t size_ = 0;
  bool rotationFailing_ = false;
  bool brokenLine_ = false;  // the file ends in part of a record
};

// The facility: a threshold and the two outputs. A record costs its caller a copy of its message's part kept and
// nothing more: a thread of the logger's own formats it and writes the file, rotations included, and another writes
// standard output, so neither a slow disk nor a reader of standard output that stopped holds up the caller (the main
// loop above all) or the file. Each output takes the records in the order they were logged. While an output lags, its
// queue holds at least the newest records the log folder can keep (the current file and `keep` dated ones), so a
// record is dropped only where rotation would have taken it out of the folder anyway, and the folder holds an
// unbroken run of the newest records.
class Logger {
 public:
  // `out` may be null (no standard output attached); `file` may be null (output only). The lines go to `out`'s
  // descriptor itself, never through its stdio buffer or lock: a write that a reader who stopped holds up holds up
  // nobody else, neither a flush of the stream nor the end of the process.
  Logger(std::unique_ptr<LogFile> file, std::FILE* out, WallClock clock = LogSettings{}.clock);
  // Writes every record logged, then ends the threads.
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  static bool enabled(Level level) { return level <= Level::Info; }
  void log(Level level, std::string_view target, std::string_view message, std::size_t limit = kWhole);
  // Waits up to `limit` until every record logged before the call is written; answers whether they all were.
  bool flush(std::chrono::milliseconds limit);

 private:
  // A record as its caller hands it over: the moment, and of the message only the part formatLine can keep.
  struct Record {
    std::chrono::system_clock::time_point when;
    Level level;
    std::string target;
    std::string kept;  // the message's first `limit` + 1 bytes, enough to tell that it was cut
    std::size_t messageBytes;
    std::size_t limit;
  };
  void write(Record& record);

  std::unique_ptr<LogFile> file_;
  std::FILE* out_;
  WallClock clock_;
  std::unique_ptr<LogQueue<std::string>> outQueue_;
  std::unique_ptr<LogQueue<Record>> records_;  // last: its thread hands lines to the ones above
};

// The process's logger. Records made before one is installed go to standard output only. The logger it replaces is
// left in place for any thread still using it, once it has written what it was given.
void installLogger(std::unique_ptr<Logger> logger);
// `limit`: as formatLine's, for a message of outside text (the page's).
void log(Level level, std::string_view target, std::string_view message, std::size_t limit = kWhole);

// Before the process ends: waits up to `limit` until the installed logger has written every record logged so far.
// The wait ends at the limit whatever the outputs do; a write still held up then holds up nothing else.
void finishLog(std::chrono::milliseconds limit);

inline constexpr std::string_view kLibTarget = "lumatrope_lib";

}  // namespace lumatrope
