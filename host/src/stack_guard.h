// Fault reporting: a line naming the overflowing thread on standard error before the fault ends the process,
// and for every fault that ends it, the crash file of crash_report.h.
#pragma once

#include <cstddef>

namespace lumatrope {

// Installs the process-wide handler for SIGSEGV and SIGBUS: first thing on the main thread, and again once
// another library may have put its own in place (the web engine does, without an alternate stack, so it
// could never report an overflow). A fault that is not a hit on a thread's guard area goes on to the handler
// it replaced, with all three arguments, and what that handler does with it stands: a fault it handles and
// resumes from leaves no crash file, one it hands back or that no handler takes does. A SIGSEGV or SIGBUS that
// was sent rather than raised by a fault is let go: no report, and the program goes on. Returns whether reading
// the handlers back finds this one in place for both signals.
bool installStackOverflowHandler();

// For the life of the object, the calling thread has a signal stack with `bytes` of room for the handler
// (beyond the kernel's own frame) on which it can report an overflow of the thread's own stack. A `reportName` (a
// string that lives as long as the thread) names the thread in the report instead of its system name: naming the main
// thread itself would rename the whole process.
class StackGuard {
 public:
  explicit StackGuard(std::size_t bytes = 20480, const char* reportName = nullptr);
  ~StackGuard();
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

 private:
  void* altStack_ = nullptr;
};

// Called first in every task on the shared thread pool: on a thread's first task it names the thread
// "worker" (a pool thread would otherwise carry the name of the thread that started it) and gives it a
// signal stack for the rest of its life, so an overflow inside a command is reported like any other.
void guardPoolThread();

}  // namespace lumatrope
