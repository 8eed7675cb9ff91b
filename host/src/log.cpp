// The logging facility: line format, the current file's size limit and the dated files beside it.
#include "log.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "standard_streams.h"
#include "user_folders.h"

namespace lumatrope {
namespace {

namespace fs = std::filesystem;

std::tm utc(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}

std::string errnoText(const std::string& action) { return action + ": " + std::strerror(errno); }

void reportOnStderr(std::string_view text) {
  std::string line = "Error performing logging. ";
  line += text;
  line += '\n';
  writeWhole(STDERR_FILENO, line);
}

std::atomic<Logger*> installed{nullptr};

void appendEscape(std::string& out, unsigned code, const char* form = "\\u{%x}") {
  char text[16];
  std::snprintf(text, sizeof text, form, code);
  out += text;
}

bool continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The code point of the valid UTF-8 sequence at `at` and its length, or a length of 0 where the byte there
// begins none (a stray continuation byte, an overlong form, a surrogate, a sequence cut short).
std::pair<char32_t, std::size_t> decoded(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  const unsigned lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return {0, 0};
  }
  if (byte(1) < low || byte(1) > high) return {0, 0};
  char32_t code = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (!continuation(static_cast<unsigned char>(byte(i)))) return {0, 0};
    code = (code << 6) | (byte(i) & 0x3f);
  }
  return {code, length};
}

// What a viewer may hide, break the line at or act on: the controls, the format characters, the line and
// paragraph separators.
bool hidden(char32_t code) {
  if (code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x2028 || code == 0x2029) return true;
  return code > 0x9f && g_unichar_type(code) == G_UNICODE_FORMAT;
}

// Appends the escaped form of the page bytes from `at` on to `out` until the next one would take it past
// `room` bytes; answers how many bytes of `text` were taken. Nothing but whole characters and whole escapes
// is ever appended. `keep`: the controls let through; `special`: ASCII characters escaped where they stand.
template <class Keep, class Special>
std::size_t escapeInto(std::string& out, std::string_view text, std::size_t room, Keep keep, Special special) {
  std::size_t at = 0;
  std::string unit;
  while (at < text.size()) {
    const auto [code, length] = decoded(text, at);
    unit.clear();
    if (length == 0) {
      appendEscape(unit, static_cast<unsigned char>(text[at]), "\\x{%02x}");
    } else if (code == '\\') {
      unit = "\\\\";
    } else if ((hidden(code) && !keep(code)) || (code < 0x80 && special(text, at))) {
      appendEscape(unit, static_cast<unsigned>(code));
    } else {
      unit.assign(text.substr(at, length));
    }
    if (out.size() + unit.size() > room) break;
    out += unit;
    at += length == 0 ? 1 : length;
  }
  return at;
}

constexpr auto kMessageKeeps = [](char32_t code) { return code == '\t' || code == '\n'; };
constexpr auto kMessageSpecial = [](std::string_view text, std::size_t i) {
  return text[i] == '[' && i > 0 && text[i - 1] == '\n';
};

std::string escapedTarget(std::string_view target) {
  std::string out;
  escapeInto(
      out, target, kWhole, [](char32_t) { return false; },
      [](std::string_view text, std::size_t i) { return text[i] == '[' || text[i] == ']'; });
  return out;
}

// The message as escapedExcerpt gives it, appended to `out`. `message` may be the message's first `limit` + 1 bytes
// only, `messageBytes` its whole size.
void appendExcerpt(std::string& out, std::string_view message, std::size_t limit, std::size_t messageBytes) {
  std::string_view kept = message;
  if (kept.size() > limit) {
    // The page's text is cut before it is escaped, on a character boundary where there is one.
    std::size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0 && continuation(static_cast<unsigned char>(message[cut])); ++back) --cut;
    if (continuation(static_cast<unsigned char>(message[cut]))) cut = limit;
    kept = message.substr(0, cut);
  }
  const std::size_t start = out.size();
  const std::size_t room = limit == kWhole ? kWhole : start + limit;
  const std::size_t taken = escapeInto(out, kept, room, kMessageKeeps, kMessageSpecial);
  if (taken < messageBytes) out += " … (" + std::to_string(messageBytes - taken) + " bytes cut)";
}

std::string formatRecord(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                         std::string_view message, std::size_t messageBytes, std::size_t limit) {
  const std::tm t = utc(when);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  std::string line = stamp;
  line += '[';
  line += escapedTarget(target);
  line += "][";
  line += levelName(level);
  line += "] ";
  appendExcerpt(line, message, limit, messageBytes);
  line += '\n';
  return line;
}

// The name the current file takes as it is moved aside at `when`: its dated name or, when a file of that
// second is there already (a flood of records rotates many times a second), that name with "_N", N of six
// digits past the largest of that second. The trimming counts it as a dated file and sorts it after the
// earlier ones, so the folder keeps its bound whatever the rate: a name it never counted filled the disk.
std::string asideName(const fs::path& folder, const std::string& baseName, std::chrono::system_clock::time_point when) {
  const std::string first = datedName(baseName, when);
  const std::string stamp = *datedText(baseName, first);
  std::optional<unsigned long long> latest;  // 0 for the dated name itself
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto text = datedText(baseName, it->path().filename().string());
    if (!text || text->compare(0, stamp.size(), stamp) != 0) continue;
    const std::string_view rest = std::string_view(*text).substr(stamp.size());
    if (rest.empty()) {
      latest = std::max<unsigned long long>(latest.value_or(0), 0);
    } else if (rest.size() >= 7 && rest.size() <= 19 && rest[0] == '_' &&
               std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      latest = std::max(latest.value_or(0), std::stoull(std::string(rest.substr(1))));
    }
  }
  // Unlisted, the next name could be an earlier file's, and the rename would put it out.
  if (ec) throw std::runtime_error("cannot list the log folder " + folder.string() + ": " + ec.message());
  if (!latest) return first;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%06llu", *latest + 1);
  return baseName + "_" + stamp + suffix + ".log";
}

}  // namespace

std::string escapeMessage(std::string_view message) {
  std::string out;
  escapeInto(out, message, kWhole, kMessageKeeps, kMessageSpecial);
  return out;
}

std::string escapeTarget(std::string_view target) { return escapedTarget(target); }

std::string escapedExcerpt(std::string_view message, std::size_t limit) {
  std::string out;
  appendExcerpt(out, message, limit, message.size());
  return out;
}

const char* levelName(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

fs::path defaultLogFolder(std::string_view identifier) {
  const auto folder = userDataFolder(identifier);
  if (!folder) {
    throw std::runtime_error(
        "cannot find the log folder: neither XDG_DATA_HOME nor the home folder is an absolute path");
  }
  return *folder / "logs";
}

std::string formatLine(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                       std::string_view message, std::size_t limit) {
  return formatRecord(when, target, level, message, message.size(), limit);
}

std::string datedName(std::string_view baseName, std::chrono::system_clock::time_point when) {
  const std::tm t = utc(when);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d_%02d-%02d-%02d.log", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return std::string(baseName) + stamp;
}

std::optional<std::string> datedText(std::string_view baseName, std::string_view fileName) {
  constexpr std::string_view kExt = ".log";
  if (fileName.size() < baseName.size() + 1 + kExt.size()) return std::nullopt;
  if (fileName.substr(0, baseName.size()) != baseName || fileName[baseName.size()] != '_') return std::nullopt;
  if (fileName.substr(fileName.size() - kExt.size()) != kExt) return std::nullopt;
  const std::size_t from = baseName.size() + 1;
  return std::string(fileName.substr(from, fileName.size() - kExt.size() - from));
}

LogFile::LogFile(LogSettings settings) : settings_(std::move(settings)) {
  std::error_code ec;
  fs::create_directories(settings_.folder, ec);
  if (ec) throw std::runtime_error("cannot create the log folder " + settings_.folder.string() + ": " + ec.message());
  openCurrent(false);
  if (size_ >= settings_.maxBytes) rotate();
  // An old file that resists deletion costs disk space, not the program's start.
  if (auto error = keepNewest(settings_.keep)) reportOnStderr(*error);
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path LogFile::currentPath() const { return settings_.folder / (settings_.baseName + ".log"); }

// Only a regular file is written: a FIFO of that name would hold the open (and the start) for good, and a link
// could lead the records anywhere. Non-blocking, the open of a FIFO answers at once; the check after it is on the
// file that was opened.
void LogFile::openCurrent(bool truncate) {
  const fs::path path = currentPath();
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (truncate ? O_TRUNC : 0);
  std::error_code ec;
  const auto found = fs::symlink_status(path, ec);
  bool other = fs::exists(found) && !fs::is_regular_file(found);
  fd_ = other ? -1 : ::open(path.c_str(), flags, 0644);
  struct stat opened {};
  if (fd_ >= 0 && (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode))) {
    ::close(fd_);
    fd_ = -1;
    other = true;
  }
  if (other) throw std::runtime_error("cannot open the log file " + path.string() + ": it is not a regular file");
  if (fd_ < 0) throw std::runtime_error(errnoText("cannot open the log file " + path.string()));
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  size_ = end < 0 ? 0 : static_cast<std::uintmax_t>(end);
}

std::optional<std::string> LogFile::keepNewest(std::size_t n) {
  std::vector<std::pair<std::string, fs::path>> dated;
  std::error_code ec;
  for (fs::directory_iterator it(settings_.folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == currentPath().filename().string()) continue;
    // Only regular files are counted or removed: anything else of a dated name is not the program's.
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    if (auto text = datedText(settings_.baseName, name)) dated.emplace_back(std::move(*text), it->path());
  }
  if (ec) return "cannot list the log folder " + settings_.folder.string() + ": " + ec.message();
  std::sort(dated.begin(), dated.end());
  for (std::size_t i = 0; i + n < dated.size(); ++i) {
    if (!fs::remove(dated[i].second, ec) || ec) {
      return "cannot delete the old log file " + dated[i].second.string() + ": " +
             (ec ? ec.message() : std::string("it is gone"));
    }
  }
  return std::nullopt;
}

void LogFile::moveCurrentAside() {
  std::error_code ec;
  if (!fs::exists(currentPath(), ec)) return;
  if (auto error = keepNewest(settings_.keep > 0 ? settings_.keep - 1 : 0)) reportOnStderr(*error);
  const fs::path dated = settings_.folder / asideName(settings_.folder, settings_.baseName, settings_.clock());
  fs::rename(currentPath(), dated, ec);
  if (ec) throw std::runtime_error("cannot rename the log file to " + dated.string() + ": " + ec.message());
}

void LogFile::rotate() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  try {
    moveCurrentAside();
  } catch (...) {
    openCurrent(false);
    throw;
  }
  openCurrent(true);
}

void LogFile::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (size_ > 0 && size_ + line.size() > settings_.maxBytes) {
    try {
      rotate();
      rotationFailing_ = false;
    } catch (const std::exception& e) {
      // One report per failing stretch, not one per line.
      if (!rotationFailing_) reportOnStderr(std::string(e.what()) + "; logging goes on in the current file");
      rotationFailing_ = true;
    }
  }
  if (fd_ < 0) openCurrent(false);
  if (brokenLine_) {
    // An earlier record was cut off and could not be taken back: end it, so this one starts a line.
    if (::write(fd_, "\n", 1) != 1) throw std::runtime_error(errnoText("cannot write the log file"));
    ++size_;
    brokenLine_ = false;
  }
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      const std::string error = errnoText("cannot write the log file");
      // A record is in the file whole or not at all: a part left behind would run into the next record.
      if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
        size_ += done;
        brokenLine_ = true;
      }
      throw std::runtime_error(error);
    }
    done += static_cast<std::size_t>(n);
  }
  size_ += line.size();
}

namespace {

// What the folder can keep at most (a line past a file's limit fills a file alone) and a file more: a record older
// than that many bytes of newer ones can't be in the folder once they are written.
std::size_t keptBytes(const LogSettings& settings) {
  return (settings.keep + 2) * static_cast<std::size_t>(settings.maxBytes);
}

}  // namespace

Logger::Logger(std::unique_ptr<LogFile> file, std::FILE* out, WallClock clock)
    : file_(std::move(file)), out_(out), clock_(std::move(clock)) {
  const LogSettings settings = file_ ? file_->settings() : LogSettings{};
  const auto fileBytes = static_cast<std::size_t>(settings.maxBytes);
  if (out_) {
    outQueue_ = std::make_unique<LogQueue<std::string>>(
        [fd = ::fileno(out_)](std::string& line) { writeWhole(fd, line); }, keptBytes(settings), fileBytes);
  }
  records_ =
      std::make_unique<LogQueue<Record>>([this](Record& record) { write(record); }, keptBytes(settings), fileBytes);
}

// The records first: their thread still hands lines to standard output's.
Logger::~Logger() {
  records_.reset();
  outQueue_.reset();
}

void Logger::log(Level level, std::string_view target, std::string_view message, std::size_t limit) {
  if (!enabled(level)) return;
  const std::size_t keptBytes = limit == kWhole ? message.size() : std::min(message.size(), limit + 1);
  // No line is shorter than its message's part kept (escapes only lengthen it, and a cut one keeps all but the last
  // escape or character of `limit` bytes and adds its note) and its target.
  const std::size_t weight = std::min(message.size(), limit) + target.size();
  records_->push(
      Record{clock_(), level, std::string(target), std::string(message.substr(0, keptBytes)), message.size(), limit},
      weight);
}

void Logger::write(Record& record) {
  std::string line =
      formatRecord(record.when, record.target, record.level, record.kept, record.messageBytes, record.limit);
  if (file_) {
    try {
      file_->write(line);
    } catch (const std::exception& e) {
      reportOnStderr("Record: " + line.substr(0, line.size() - 1) + " Error: " + e.what());
    }
  }
  if (outQueue_) {
    const std::size_t weight = line.size();
    outQueue_->push(std::move(line), weight);
  }
}

bool Logger::flush(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  const auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
  };
  // The records' queue hands its lines to standard output's before it counts them delivered.
  const bool written = records_->flush(left());
  return (!outQueue_ || outQueue_->flush(left())) && written;
}

void installLogger(std::unique_ptr<Logger> logger) {
  // The one it replaces may still be in use on another thread, so it is never deleted; what it was given is written
  // before its output can go (a test's scratch file).
  if (Logger* previous = installed.exchange(logger.release())) previous->flush(std::chrono::seconds(5));
}

void log(Level level, std::string_view target, std::string_view message, std::size_t limit) {
  if (Logger* logger = installed.load()) {
    logger->log(level, target, message, limit);
    return;
  }
  // Before the logger: the few records of the start, straight to standard output.
  if (!Logger::enabled(level)) return;
  static std::mutex earlyMutex;
  const std::string line = formatLine(std::chrono::system_clock::now(), target, level, message, limit);
  std::lock_guard lock(earlyMutex);
  writeWhole(STDOUT_FILENO, line);
}

void finishLog(std::chrono::milliseconds limit) {
  if (Logger* logger = installed.load()) logger->flush(limit);
}

}  // namespace lumatrope
