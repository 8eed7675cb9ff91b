// The end of standard output and standard error, bounded.
#include "standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace lumatrope {
namespace {

// Shared by the caller and the writing thread, which may outlive the wait.
struct Handover {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
};

}  // namespace

void writeWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void endStandardStreams(std::string errorText, std::chrono::milliseconds limit) {
  auto handover = std::make_shared<Handover>();
  try {
    std::thread([handover, text = std::move(errorText)] {
      writeWhole(STDERR_FILENO, text);
      std::fflush(stdout);
      std::fflush(stderr);
      std::lock_guard lock(handover->mutex);
      handover->done = true;
      handover->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: what is left in the streams goes unwritten rather than risk the end.
    return;
  }
  std::unique_lock lock(handover->mutex);
  handover->ended.wait_for(lock, limit, [&] { return handover->done; });
}

}  // namespace lumatrope
