// Reports a stack overflow the way a crash reporter would need it: which thread, then the fault.
#include "stack_guard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "crash_report.h"

namespace lumatrope {
namespace {

// The lowest address of the thread's stack; an access just below it hit the guard area.
thread_local std::uintptr_t stackLow = 0;
constexpr std::uintptr_t kGuardReach = 64 * 1024;
// The thread's name for the report, when it is not the system's name of the thread.
thread_local const char* reportName = nullptr;
// Set while a fault is being passed on: a handler that hands it back to us did not handle it either.
thread_local bool passingOn = false;

// The handlers this one replaced, written before it is put in place and only read by it afterwards.
struct sigaction previousSegv {};
struct sigaction previousBus {};

void writeAll(const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Lets the fault happen again with the default action once the handler returns, so the system ends the
// process as it would.
void endWithTheFault(int signal) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(signal, &dfl, nullptr);
}

void passOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = signal == SIGBUS ? previousBus : previousSegv;
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(signal, info, context);
  } else if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    // Nobody before us takes faults (an ignored one would only repeat for ever): this one ends the process.
    writeCrashReport(signal, info->si_addr, context, nullptr);
    endWithTheFault(signal);
  }
}

void onFault(int signal, siginfo_t* info, void* context) {
  // Sent, not raised by a fault (`kill`, `raise`, `sigqueue`: a code of 0 or below): nothing faulted, the program
  // goes on, and the report stays for a fault that ends it. Passed on, it would look like a fault at the sender's
  // pid to the web engine's handler and to the report.
  if (info->si_code <= 0) return;
  if (passingOn) {
    // Handed back by the handler we passed it to (the web engine's takes its own faults, a WebAssembly access
    // out of bounds among them, and returns the others to the handler it replaced, which is this one).
    writeCrashReport(signal, info->si_addr, context, nullptr);
    endWithTheFault(signal);
    return;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (stackLow != 0 && address < stackLow + 4096 && address + kGuardReach >= stackLow) {
    char name[32] = "";
    if (reportName) {
      std::strncpy(name, reportName, sizeof name - 1);
    } else if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
      std::strcpy(name, "<unknown>");
    }
    char id[24];
    long tid = static_cast<long>(::syscall(SYS_gettid));
    int i = sizeof id - 1;
    id[i] = '\0';
    do {
      id[--i] = static_cast<char>('0' + tid % 10);
      tid /= 10;
    } while (tid > 0 && i > 0);
    char line[96] = "thread '";
    std::strncat(line, name, sizeof line - std::strlen(line) - 1);
    std::strncat(line, "' (", sizeof line - std::strlen(line) - 1);
    std::strncat(line, id + i, sizeof line - std::strlen(line) - 1);
    std::strncat(line, ") has overflowed its stack", sizeof line - std::strlen(line) - 1);
    writeAll("\n");
    writeAll(line);
    writeAll("\n");
    writeCrashReport(signal, info->si_addr, context, line);
    endWithTheFault(signal);
    return;
  }
  // Not ours: the web engine, for one, handles some faults of its own and resumes.
  passingOn = true;
  passOn(signal, info, context);
  passingOn = false;
}

std::uintptr_t currentStackLow() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* addr = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  return reinterpret_cast<std::uintptr_t>(addr);
}

}  // namespace

bool installStackOverflowHandler() {
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  bool inPlace = true;
  for (const auto& [signal, previous] : {std::pair{SIGSEGV, &previousSegv}, std::pair{SIGBUS, &previousBus}}) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    // Already on top: what it replaced the first time is still the one to pass faults to.
    const bool ours = (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onFault;
    if (!ours) *previous = current;
    sigaction(signal, &action, nullptr);
    struct sigaction readBack {};
    sigaction(signal, nullptr, &readBack);
    inPlace = inPlace && (readBack.sa_flags & SA_SIGINFO) && (readBack.sa_flags & SA_ONSTACK) &&
              readBack.sa_sigaction == onFault;
  }
  return inPlace;
}

StackGuard::StackGuard(std::size_t bytes, const char* name) {
  stackLow = currentStackLow();
  reportName = name;
  // The kernel's frame (the registers' saved state) goes on the signal stack before the handler runs, and it is
  // several KiB on a processor with wide vector registers, so it comes on top of the handler's room.
  const long frame = sysconf(_SC_MINSIGSTKSZ);
  const std::size_t size = bytes + (frame > 0 ? static_cast<std::size_t>(frame) : MINSIGSTKSZ);
  altStack_ = std::malloc(size);
  if (!altStack_) return;
  stack_t stack{};
  stack.ss_sp = altStack_;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    std::free(altStack_);
    altStack_ = nullptr;
  }
}

StackGuard::~StackGuard() {
  stackLow = 0;
  reportName = nullptr;
  if (!altStack_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  std::free(altStack_);
}

void guardPoolThread() {
  struct PoolThread {
    PoolThread() { pthread_setname_np(pthread_self(), "worker"); }
    StackGuard guard;
  };
  thread_local PoolThread thread;
  static_cast<void>(thread);
}

}  // namespace lumatrope
