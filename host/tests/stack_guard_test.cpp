// Stack-overflow reporting: the overflowing thread is named on standard error before the fault ends the
// process.
#include "stack_guard.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <thread>

namespace lumatrope {
namespace {

// Never equal to a depth, but the compiler cannot know that, so the recursion stays a recursion.
volatile int stopAt = -1;

int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == stopAt) return 0;
  return recurse(depth + 1) + frame[0];
}

void overflowOnThread() {
  installStackOverflowHandler();
  std::thread deep([] {
    pthread_setname_np(pthread_self(), "deep");
    StackGuard guard;
    recurse(0);
  });
  deep.join();
}

void overflowOnMainThread() {
  installStackOverflowHandler();
  StackGuard guard(20480);
  pthread_setname_np(pthread_self(), "main");
  recurse(0);
}

TEST(StackOverflowDeathTest, NamesTheThreadAndEndsWithTheFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(overflowOnThread(), ::testing::KilledBySignal(SIGSEGV),
              "\nthread 'deep' \\([0-9]+\\) has overflowed its stack\n");
  EXPECT_EXIT(overflowOnMainThread(), ::testing::KilledBySignal(SIGSEGV),
              "\nthread 'main' \\([0-9]+\\) has overflowed its stack\n");
}

}  // namespace
}  // namespace lumatrope
