// The crash file. Everything the fault handler needs is made at start: the file is open, its header is
// written out in memory, and the unwinder is loaded; the handler itself only writes.
#include "crash_report.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <vector>

namespace lumatrope {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "crash_";
constexpr std::string_view kSuffix = ".txt";
constexpr int kMostFrames = 64;

// Set at start on the main thread, before any fault can be reported, and only read afterwards.
int crashFd = -1;
char header[256] = "";
std::size_t headerLength = 0;
fs::path ownPath;
// The first report of the run is the one that matters: a second fault (another thread's, or one inside the
// report) writes nothing.
std::atomic<bool> written{false};

void writeAll(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(crashFd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void writeText(const char* text) { writeAll(text, std::strlen(text)); }

// "0x" and `value` in hex, into `out` of at least 19 bytes.
void hexInto(char* out, std::uintptr_t value) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  *out++ = '0';
  *out++ = 'x';
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
}

void decimalInto(char* out, int value) {
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return " (SIGSEGV)";
    case SIGBUS:
      return " (SIGBUS)";
    case SIGILL:
      return " (SIGILL)";
    case SIGFPE:
      return " (SIGFPE)";
    case SIGABRT:
      return " (SIGABRT)";
    default:
      return "";
  }
}

bool isEmpty(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_size == 0;
}

// A regular file found under a crash file's name at start: its name, and the file the name led to then.
struct Found {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
};

// Deletes `found` when the name still leads to the file that was looked at, not to one put in its place since.
void unlinkIfSame(int dir, const Found& found) {
  struct stat st {};
  if (fstatat(dir, found.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  if (st.st_dev == found.device && st.st_ino == found.inode) ::unlinkat(dir, found.name.c_str(), 0);
}

// The crash files of earlier runs: those left empty by runs that have ended are deleted (a running program
// holds the lock on its own), the reports kept beyond the newest `keep` too. Anything but a regular file under
// such a name (a link, a FIFO, a folder) is neither opened for long, read nor deleted: opening a FIFO to read
// would wait for a writer for good.
void trimCrashFiles(const fs::path& folder, std::size_t keep) {
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* listing = fdopendir(dirFd);
  if (!listing) {
    ::close(dirFd);
    return;
  }
  const int dir = dirfd(listing);
  std::vector<Found> reports;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    // A file still being made by a run that ended before it was given its name is as good as empty.
    const bool making = name.starts_with('.') && isCrashFileName(std::string_view(name).substr(1));
    if (!making && !isCrashFileName(name)) continue;
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const Found found{name, st.st_dev, st.st_ino};
      if (!making && st.st_size != 0) {
        reports.push_back(found);
      } else if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        unlinkIfSame(dir, found);
      }
    }
    ::close(fd);
  }
  // The names begin with the start's date and time, so their order is the runs' order.
  std::sort(reports.begin(), reports.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
  for (std::size_t i = 0; i + keep < reports.size(); ++i) unlinkIfSame(dir, reports[i]);
  closedir(listing);
}

// The interrupted code's program counter, from the handler's context, where it is known. 0 is a value like any other:
// a call through a null pointer jumps there.
std::optional<std::uintptr_t> programCounter(const void* context) {
  if (!context) return std::nullopt;
  const auto& machine = static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(machine.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(machine.pc);
#else
  static_cast<void>(machine);
  return std::nullopt;
#endif
}

// The word at `address` of this process, read by the kernel so that a bad address fails the read instead of
// faulting again inside the handler.
bool readWord(std::uintptr_t address, std::uintptr_t& word) {
  iovec local{&word, sizeof word};
  iovec remote{reinterpret_cast<void*>(address), sizeof word};
  return process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof word);
}

}  // namespace

std::string crashFileName(std::chrono::system_clock::time_point started, long processId) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(started);
  std::tm t{};
  gmtime_r(&seconds, &t);
  char name[64];
  std::snprintf(name, sizeof name, "crash_%04d-%02d-%02d_%02d-%02d-%02d_%ld.txt", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, processId);
  return name;
}

bool isCrashFileName(std::string_view name) {
  // kPrefix, "YYYY-MM-DD_HH-MM-SS", "_", the process id's digits, kSuffix.
  constexpr std::string_view kStamp = "0000-00-00_00-00-00";
  if (name.size() < kPrefix.size() + kStamp.size() + 2 + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  const std::string_view stamp = name.substr(kPrefix.size(), kStamp.size());
  for (std::size_t i = 0; i < kStamp.size(); ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    if (kStamp[i] == '0' ? !digit : stamp[i] != kStamp[i]) return false;
  }
  std::string_view rest = name.substr(kPrefix.size() + kStamp.size());
  rest = rest.substr(0, rest.size() - kSuffix.size());
  if (rest.size() < 2 || rest.front() != '_') return false;
  return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> prepareCrashReport(const fs::path& folder, std::string_view version,
                                              std::chrono::system_clock::time_point started) {
  trimCrashFiles(folder, kKeptCrashFiles);
  const long pid = static_cast<long>(::getpid());
  const std::string name = crashFileName(started, pid);
  // Made and locked under a name the trimming never takes, then given its own: another instance starting
  // meanwhile never sees this file empty and unlocked.
  const fs::path making = folder / ("." + name);
  const int fd = ::open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return "cannot make the crash file " + making.string() + ": " + std::strerror(errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making.c_str(), (folder / name).c_str()) != 0) {
    const std::string error = std::strerror(errno);
    ::unlink(making.c_str());
    ::close(fd);
    return "cannot make the crash file " + (folder / name).string() + ": " + error;
  }
  const std::time_t seconds = std::chrono::system_clock::to_time_t(started);
  std::tm t{};
  gmtime_r(&seconds, &t);
  const int n = std::snprintf(header, sizeof header,
                              "Lumatrope %.*s, started %04d-%02d-%02d %02d:%02d:%02d UTC as process %ld, ended by "
                              "a fault.\n",
                              static_cast<int>(std::min<std::size_t>(version.size(), 32)), version.data(),
                              t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, pid);
  headerLength = n > 0 ? std::min(static_cast<std::size_t>(n), sizeof header - 1) : 0;
  ownPath = folder / name;
  // The first backtrace loads the unwinder, which a fault handler could not do safely.
  void* frames[4];
  backtrace(frames, 4);
  crashFd = fd;
  return std::nullopt;
}

void writeCrashReport(int signal, const void* address, void* context, const char* note) {
  if (crashFd < 0 || written.exchange(true)) return;
  writeAll(header, headerLength);
  char number[16];
  decimalInto(number, signal);
  char where[24];
  hexInto(where, reinterpret_cast<std::uintptr_t>(address));
  writeText("Signal ");
  writeText(number);
  writeText(signalName(signal));
  writeText(" at address ");
  writeText(where);
  writeText("\n");
  // Written before the unwinder runs: it may find no frame at all, and the report still says where the fault was.
  const std::optional<std::uintptr_t> pc = programCounter(context);
  if (pc) {
    hexInto(where, *pc);
    writeText("Program counter ");
    writeText(where);
    writeText("\n");
  }
  // A jump to a bad address (a bad function pointer): the unwinder would read the instructions there and fault
  // again inside the handler. The call that jumped left its return address on top of the stack, so the frames
  // are unwound from there, as if the call had returned, and the context is put back as the kernel made it.
  std::uintptr_t returnAddress = 0;
#if defined(__x86_64__)
  auto* machine = context ? &static_cast<ucontext_t*>(context)->uc_mcontext : nullptr;
  const bool reframe = machine && pc == reinterpret_cast<std::uintptr_t>(address) &&
                       readWord(static_cast<std::uintptr_t>(machine->gregs[REG_RSP]), returnAddress) &&
                       returnAddress != 0;
#else
  const bool reframe = false;
#endif
  if (reframe) {
    writeText("Called from ");
    void* caller = reinterpret_cast<void*>(returnAddress);
    backtrace_symbols_fd(&caller, 1, crashFd);
  }
  if (note) {
    writeText(note);
    writeText("\n");
  }
  writeText("Backtrace:\n");
  void* frames[kMostFrames];
  int count = 0;
#if defined(__x86_64__)
  if (reframe) {
    const greg_t faultPc = machine->gregs[REG_RIP], faultSp = machine->gregs[REG_RSP];
    machine->gregs[REG_RIP] = static_cast<greg_t>(returnAddress);
    machine->gregs[REG_RSP] = faultSp + static_cast<greg_t>(sizeof returnAddress);
    count = backtrace(frames, kMostFrames);
    machine->gregs[REG_RIP] = faultPc;
    machine->gregs[REG_RSP] = faultSp;
  }
#endif
  if (!reframe) count = backtrace(frames, kMostFrames);
  backtrace_symbols_fd(frames, count, crashFd);
}

void endCrashReport() {
  if (crashFd < 0) return;
  if (!written.exchange(true) && isEmpty(crashFd)) ::unlink(ownPath.c_str());
  ::close(crashFd);
  crashFd = -1;
}

}  // namespace lumatrope
