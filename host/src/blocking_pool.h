// Threads for work that can block for long, such as file-system calls on a slow or stalled disk, kept
// apart from the shared pool so that MIDI and update commands are answered meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumatrope {

// Thread-safe. A job starts at once on an idle thread, or on a new one while there are fewer than
// `maxThreads`; past that it waits for a thread. A thread left idle for `keepIdle` ends, so a burst of
// slow calls leaves no crowd of threads behind. Jobs must not throw. Every thread is joined, by the next post
// after it ended or by `join`: a thread still ending (its thread-local state, such as the TLS library's, being
// freed) once the pool is gone would race whatever the process does next, its exit handlers included.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t maxThreads, std::chrono::milliseconds keepIdle = std::chrono::seconds(10));
  // Waits for every job, queued or running.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Throws std::system_error when no thread can be started and none is running. A job may be move-only
  // (one that owns a call's reply).
  template <class Job>
  void post(Job job) {
    postJob([shared = std::make_shared<Job>(std::move(job))] { (*shared)(); });
  }
  // Runs every job posted so far and waits until its threads have ended; the pool takes jobs again after.
  void join();

 private:
  void postJob(std::function<void()> job);
  void work();
  // The threads that have ended, taken out from under the lock for joining.
  std::vector<std::thread> takeEnded();

  const std::size_t maxThreads_;
  const std::chrono::milliseconds keepIdle_;
  std::mutex mutex_;
  std::condition_variable wake_;   // a job came, or the pool is joining
  std::condition_variable ended_;  // a thread ended
  std::deque<std::function<void()>> jobs_;
  std::map<std::thread::id, std::thread> running_;
  std::vector<std::thread> endedThreads_;  // left `work`, not yet joined
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool joining_ = false;
};

}  // namespace lumatrope
