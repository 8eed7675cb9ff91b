// Stack-overflow reporting: the overflowing thread is named on standard error before the fault ends the
// process.
#include "stack_guard.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <asio/thread_pool.hpp>
#include <thread>

#include "dispatch.h"
#include "state.h"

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

// A command body that recurses without end, run as the page's calls are: a task on the pool.
void overflowInACommand() {
  installStackOverflowHandler();
  pthread_setname_np(pthread_self(), "main");
  asio::thread_pool pool(1);
  MidiState midi;
  Pending pending;
  Host host{pool, midi, pending};
  const CommandTable table = {{"deep", [](const Args&, CommandContext&) { return Result::success(recurse(0)); }}};
  Call call{"deep", nlohmann::json::object(), nullptr, Reply([](Answer) {})};
  handle_invoke(call, host, table);
  pool.join();
}

TEST(StackOverflowDeathTest, NamesTheThreadAndEndsWithTheFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    void (*overflow)();
    const char* line;
  };
  const Case cases[] = {
      {"a named thread", overflowOnThread, "\nthread 'deep' \\([0-9]+\\) has overflowed its stack\n"},
      {"the main thread", overflowOnMainThread, "\nthread 'main' \\([0-9]+\\) has overflowed its stack\n"},
      {"a command's task on the pool", overflowInACommand, "\nthread 'worker' \\([0-9]+\\) has overflowed its stack\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(c.overflow(), ::testing::KilledBySignal(SIGSEGV), c.line);
  }
}

}  // namespace
}  // namespace lumatrope
