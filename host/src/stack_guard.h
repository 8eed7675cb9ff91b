// Stack-overflow reporting: a line naming the overflowing thread on standard error before the fault ends
// the process.
#pragma once

#include <cstddef>

namespace lumatrope {

// Installs the process-wide handler; call once, first thing on the main thread.
void installStackOverflowHandler();

// For the life of the object, the calling thread has a signal stack of `bytes` on which the handler can
// report an overflow of the thread's own stack.
class StackGuard {
 public:
  explicit StackGuard(std::size_t bytes = 20480);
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
