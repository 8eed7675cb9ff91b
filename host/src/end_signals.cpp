// Holding the end signals from the first instant, and taking them as close requests.
#include "end_signals.h"

#include <dlfcn.h>
#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace lumatrope {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr std::size_t kCount = sizeof kEndSignals / sizeof kEndSignals[0];

// Written by the first holdEndSignals, before any other thread exists, and only read afterwards.
bool held = false;
bool startedIgnored[kCount] = {};

sigset_t endSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndSignals) sigaddset(&set, signal);
  return set;
}

// Async-signal-safe: it runs in a child between fork and exec.
void ignoreAgainWhatStartedIgnored() {
  if (!held) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (std::size_t i = 0; i < kCount; ++i) {
    if (startedIgnored[i]) sigaction(kEndSignals[i], &ignore, nullptr);
  }
}

// `attributes` with the signals that started ignored taken out of those it sets to their default, in `copy`; or
// `attributes` itself when it sets none or nothing started ignored.
const posix_spawnattr_t* keepingIgnored(const posix_spawnattr_t* attributes, posix_spawnattr_t& copy) {
  short flags = 0;
  if (!held || !attributes || posix_spawnattr_getflags(attributes, &flags) != 0 || !(flags & POSIX_SPAWN_SETSIGDEF))
    return attributes;
  sigset_t reset;
  if (posix_spawnattr_getsigdefault(attributes, &reset) != 0) return attributes;
  for (std::size_t i = 0; i < kCount; ++i) {
    if (startedIgnored[i]) sigdelset(&reset, kEndSignals[i]);
  }
  copy = *attributes;
  posix_spawnattr_setsigdefault(&copy, &reset);
  return &copy;
}

using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                      char* const[]);

Spawn next(const char* name) { return reinterpret_cast<Spawn>(dlsym(RTLD_NEXT, name)); }

}  // namespace

void holdEndSignals() {
  if (held) return;
  held = true;
  for (std::size_t i = 0; i < kCount; ++i) {
    struct sigaction current {};
    startedIgnored[i] = sigaction(kEndSignals[i], nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
                        current.sa_handler == SIG_IGN;
  }
  const sigset_t set = endSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void takeEndSignals(GSourceFunc onEnd, gpointer data) {
  holdEndSignals();
  for (std::size_t i = 0; i < kCount; ++i) {
    if (!startedIgnored[i]) g_unix_signal_add(kEndSignals[i], onEnd, data);
  }
  // Let through rather than put back as they were: a parent's thread that held them must not leave the program
  // deaf to its close requests.
  const sigset_t set = endSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace lumatrope

// What a signal the program was started with ignored stays in every process it starts. GLib, which starts the web
// engine's processes, sets SIGHUP, SIGINT and SIGTERM to their default in each child (by fork, then exec; or
// posix_spawn's reset), so under `nohup` the page's process would end with the terminal and take the page's unsaved
// work with it while the host stayed up. These stand in for the C library's own (the program's definitions come first
// for every library it loads), change only the end signals that started ignored, and otherwise do what the library's
// do.
extern "C" int execve(const char* path, char* const argv[], char* const envp[]) noexcept {
  lumatrope::ignoreAgainWhatStartedIgnored();
  return static_cast<int>(syscall(SYS_execve, path, argv, envp));
}

extern "C" int execv(const char* path, char* const argv[]) noexcept { return execve(path, argv, environ); }

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  static const lumatrope::Spawn spawn = lumatrope::next("posix_spawn");
  posix_spawnattr_t copy;
  return spawn(pid, path, actions, lumatrope::keepingIgnored(attributes, copy), argv, envp);
}

extern "C" int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  static const lumatrope::Spawn spawn = lumatrope::next("posix_spawnp");
  posix_spawnattr_t copy;
  return spawn(pid, file, actions, lumatrope::keepingIgnored(attributes, copy), argv, envp);
}
