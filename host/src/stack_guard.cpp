// Reports a stack overflow the way a crash reporter would need it: which thread, then the fault.
#include "stack_guard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lumatrope {
namespace {

// The lowest address of the thread's stack; an access just below it hit the guard area.
thread_local std::uintptr_t stackLow = 0;
constexpr std::uintptr_t kGuardReach = 64 * 1024;

void writeAll(const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void onFault(int signal, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (stackLow != 0 && address < stackLow + 4096 && address + kGuardReach >= stackLow) {
    char name[32] = "";
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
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
    writeAll("\nthread '");
    writeAll(name);
    writeAll("' (");
    writeAll(id + i);
    writeAll(") has overflowed its stack\n");
  }
  // Let the fault happen again with the default action, so the system ends the process as it would.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(signal, &dfl, nullptr);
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

void installStackOverflowHandler() {
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
}

StackGuard::StackGuard(std::size_t bytes) {
  stackLow = currentStackLow();
  altStack_ = std::malloc(bytes);
  if (!altStack_) return;
  stack_t stack{};
  stack.ss_sp = altStack_;
  stack.ss_size = bytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    std::free(altStack_);
    altStack_ = nullptr;
  }
}

StackGuard::~StackGuard() {
  if (!altStack_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  std::free(altStack_);
  stackLow = 0;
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
