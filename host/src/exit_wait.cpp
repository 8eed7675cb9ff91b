/*
 * Holds one callback for the process, empty until set, and runs it on the waiting caller's thread,
 * without a lock.
 */
#include "exit_wait.h"

#include <utility>

namespace lumatrope {
namespace {

std::function<void()>& exitWait() {
  static std::function<void()> wait;
  return wait;
}

}  // namespace

void setExitWait(std::function<void()> wait) { exitWait() = std::move(wait); }

void waitBeforeExit() {
  if (exitWait()) exitWait()();
}

}  // namespace lumatrope
