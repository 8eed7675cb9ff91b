// Holding the end signals from the first instant, and taking them as close requests.
#include "end_signals.h"

#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>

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
