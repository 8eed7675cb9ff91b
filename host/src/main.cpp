// The process entry: the end signals held from the first instant, stack-overflow reporting and the exit code of
// `run`.
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "app.h"
#include "crash_report.h"
#include "end_signals.h"
#include "inspection_channels.h"
#include "log.h"
#include "session_bus.h"
#include "stack_guard.h"
#include "standard_streams.h"
#ifdef LUMATROPE_TEST_DIALOGS
#include "test_dialogs.h"
#endif

// The embedded page, generated from the page build into the program.
extern "C" void lumatrope_page_register_resource(void);
extern "C" GResource* lumatrope_page_get_resource(void);

namespace {

// Run before every library's initialiser, which `main` would be too late for: the web engine's starts a thread of
// its own while the program loads, and a thread that does not block the end signals takes their default action and
// ends the program. Every thread started from here on inherits the block. The environment is settled here too, while
// no other thread can read it (a change beside a running getenv is undefined) and before any library has read it.
//
// The C library takes `envp` as the environment only after this hook (until then `environ` is null), so only what is
// changed within that array itself lasts: a variable removed, or one replaced where it stands. A variable that must
// be added instead starts the program again, at once, with it in place (the same process, the end signals still
// held); where that fails, `run` adds it as it starts.
void startAtLoad(int, char** argv, char** envp) {
  lumatrope::holdEndSignals();
  environ = envp;
#ifndef LUMATROPE_TEST_BUILD
  // The test builds keep them, for a person debugging a test's page.
  lumatrope::closeInspectionChannels();
#endif
  lumatrope::settleSessionBus();
  if (environ == envp) return;
  // By its own path, so the process keeps the program's name.
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path - 1) return;
  path[length] = '\0';
  ::execve(path, argv, environ);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const kStartAtLoad)(int, char**, char**) = startAtLoad;

}  // namespace

#ifdef LUMATROPE_TEST_BUILD
namespace {

// A whole number of milliseconds from the environment, or `fallback`.
std::chrono::milliseconds millisecondsFrom(const char* name, std::chrono::milliseconds fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  try {
    return std::chrono::milliseconds(std::stoll(text));
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace
#endif

int main() {
#ifdef LUMATROPE_TEST_BUILD
  // Held at the first line until the test has sent what it sends while the program starts and closes the FIFO
  // that LUMATROPE_TEST_START_GATE names.
  if (const char* gate = std::getenv("LUMATROPE_TEST_START_GATE"); gate && *gate) {
    const int fd = ::open(gate, O_RDONLY | O_CLOEXEC);
    char byte;
    while (fd >= 0 && ::read(fd, &byte, 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
#endif
  lumatrope::installStackOverflowHandler();
  // 20,480 bytes of signal stack for the handler, so the overflow report and the crash file have room to run. The
  // report calls the thread "main" by a stored name: the system name of the main thread is the process's own, which
  // stays "lumatrope" so the program is found by its name.
  lumatrope::StackGuard guard(20480, "main");

  int code = 101;
#ifdef LUMATROPE_TEST_BUILD
  // The test builds' timings: a busy machine may start the page later than the program's 4 s.
  lumatrope::Timings timings;
  timings.watchdogDelay = millisecondsFrom("LUMATROPE_TEST_WATCHDOG_MS", timings.watchdogDelay);
  timings.writesAtExit = millisecondsFrom("LUMATROPE_TEST_WRITES_AT_EXIT_MS", timings.writesAtExit);
  lumatrope::setTimings(timings);
  // Each report of unsaved work, as "<count> <name>" in $HOME/unsaved, replaced whole, for the tests to wait on.
  lumatrope::setUnsavedObserver([](std::size_t count, const std::string& name) {
    const char* home = std::getenv("HOME");
    const std::filesystem::path folder = home ? home : "/tmp";
    std::ofstream(folder / "unsaved.new", std::ios::trunc) << count << ' ' << name << '\n';
    std::error_code ignored;
    std::filesystem::rename(folder / "unsaved.new", folder / "unsaved", ignored);
  });
#endif
#ifdef LUMATROPE_TEST_DIALOGS
  lumatrope::installTestDialogs();
#endif
  std::string panic;
  try {
    lumatrope_page_register_resource();
    code = lumatrope::run(lumatrope_page_get_resource());
  } catch (const std::exception& e) {
    panic = std::string("thread 'main' panicked: ") + e.what() + "\n";
  } catch (...) {
    panic = "thread 'main' panicked\n";
  }
  // From here on nothing waits on a reader of standard output or standard error: the records are written on threads
  // of their own, which a reader that stopped holds up for at most these 3 s, and what stdio still holds at most 1 s.
  lumatrope::finishLog(std::chrono::seconds(3));
  lumatrope::endCrashReport();
  lumatrope::endStandardStreams(std::move(panic), std::chrono::seconds(1));
  // Nothing is saved at exit, and worker threads may still be running, or held in a write; end without unwinding
  // them or touching stdio's locks.
  std::_Exit(code);
}
