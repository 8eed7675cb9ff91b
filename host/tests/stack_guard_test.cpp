// Stack-overflow reporting: the overflowing thread is named on standard error before the fault ends the
// process.
#include "stack_guard.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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

// As the process entry does it: the name is the report's own, the thread keeps its system name.
void overflowOnMainThread() {
  installStackOverflowHandler();
  StackGuard guard(20480, "main");
  recurse(0);
}

// A handler in place before ours, as the web engine's is: it is handed every fault that is no overflow,
// with the fault's own address and the interrupted context.
// Volatile, so the compiler neither sees the bad address nor drops the write.
int* volatile faultAddress = reinterpret_cast<int*>(16);

void earlierHandler(int signal, siginfo_t* info, void* context) {
  const bool whole = signal == SIGSEGV && info && info->si_addr == faultAddress && context;
  constexpr char kText[] = "passed on with its address and context\n";
  if (whole) static_cast<void>(::write(STDERR_FILENO, kText, sizeof kText - 1));
  std::_Exit(whole ? 3 : 4);
}

void faultPassedOn() {
  struct sigaction earlier {};
  earlier.sa_sigaction = earlierHandler;
  earlier.sa_flags = SA_SIGINFO;
  sigaction(SIGSEGV, &earlier, nullptr);
  if (!installStackOverflowHandler()) std::_Exit(5);
  StackGuard guard;
  *faultAddress = 1;
}

// A command body that recurses without end, run as the page's calls are: a task on the pool.
void overflowInACommand() {
  installStackOverflowHandler();
  pthread_setname_np(pthread_self(), "main");
  asio::thread_pool pool(1);
  BlockingPool network{4};
  MidiState midi;
  Pending pending;
  Host host{pool, network, midi, pending};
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

TEST(StackOverflowDeathTest, PassesEveryOtherFaultToTheHandlerItReplaced) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(faultPassedOn(), ::testing::ExitedWithCode(3), "passed on with its address and context\n");
}

// The lowest address of the signal stack, and the room a handler found above it.
const char* volatile signalStackBottom = nullptr;
volatile std::size_t handlerRoom = 0;

void measureRoom(int, siginfo_t*, void*) {
  volatile char here = 0;
  handlerRoom = static_cast<std::size_t>(&here - signalStackBottom);
}

// The kernel's frame, several KiB with wide vector registers, does not eat into the room asked for.
TEST(StackGuard, AHandlerOnTheSignalStackHasTheRoomAskedForBeyondTheKernelsFrame) {
  constexpr std::size_t kRoom = 8192;
  std::thread([] {
    StackGuard guard(kRoom);
    stack_t stack{};
    ASSERT_EQ(sigaltstack(nullptr, &stack), 0);
    signalStackBottom = static_cast<const char*>(stack.ss_sp);
    struct sigaction measure {
    }, previous{};
    measure.sa_sigaction = measureRoom;
    measure.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&measure.sa_mask);
    sigaction(SIGUSR2, &measure, &previous);
    raise(SIGUSR2);
    sigaction(SIGUSR2, &previous, nullptr);
  }).join();
  // The handler's own frame takes a little of it.
  EXPECT_GE(handlerRoom, kRoom - 512);
}

}  // namespace
}  // namespace lumatrope
