// The pool of threads for blocking work: grows on demand up to its limit, shrinks when idle.
#include "blocking_pool.h"

#include <system_error>
#include <thread>
#include <utility>

namespace lumatrope {

BlockingPool::BlockingPool(std::size_t maxThreads, std::chrono::milliseconds keepIdle)
    : maxThreads_(maxThreads < 1 ? 1 : maxThreads), keepIdle_(keepIdle) {}

BlockingPool::~BlockingPool() { join(); }

void BlockingPool::postJob(std::function<void()> job) {
  // An ended thread has only its own exit left, so joining it here waits for next to nothing.
  for (auto& ended : takeEnded()) ended.join();
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  // Each idle thread takes one queued job; a job beyond them gets a thread of its own while there is room.
  if (jobs_.size() <= idle_ || threads_ >= maxThreads_) {
    wake_.notify_one();
    return;
  }
  try {
    // Under the lock: the thread finds its own entry when it ends.
    std::thread thread([this] { work(); });
    const auto id = thread.get_id();
    running_.emplace(id, std::move(thread));
    ++threads_;
  } catch (const std::system_error&) {
    // Out of threads: the job waits for a running one, and without any it is not taken at all.
    if (threads_ == 0) {
      jobs_.pop_back();
      throw;
    }
  }
}

void BlockingPool::join() {
  {
    std::unique_lock lock(mutex_);
    joining_ = true;
    wake_.notify_all();
    ended_.wait(lock, [this] { return threads_ == 0; });
    joining_ = false;
  }
  for (auto& ended : takeEnded()) ended.join();
}

std::vector<std::thread> BlockingPool::takeEnded() {
  std::lock_guard lock(mutex_);
  return std::exchange(endedThreads_, {});
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job holds is released outside the lock too
      lock.lock();
      continue;
    }
    if (joining_) break;
    ++idle_;
    const bool woken = wake_.wait_for(lock, keepIdle_, [this] { return !jobs_.empty() || joining_; });
    --idle_;
    if (!woken) break;
  }
  // The last touch of the pool, under its lock. The handle goes to the ended ones, for whoever joins it; the pool
  // stays until then, since its end joins every thread.
  auto self = running_.find(std::this_thread::get_id());
  if (self != running_.end()) {
    endedThreads_.push_back(std::move(self->second));
    running_.erase(self);
  }
  --threads_;
  ended_.notify_all();
}

}  // namespace lumatrope
