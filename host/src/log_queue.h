// Items handed to a thread of their own that delivers them in order, so that whoever logs (the main loop above all)
// never waits on the formatting of a record, a file, a rotation or a pipe.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace lumatrope {

// Kept for delivery:
//   what             thread             bound                                        given back
//   the queued items  any (push), own    `keepBytes` of the newest items' weight and  as delivered, or dropped
//                     thread (delivery)  one item more, plus the batch being          once the items after one
//                                        delivered                                    weigh the bound
// An item weighs what its pusher says, at most `weightCap`: for a record, at most the bytes its line takes in the
// file, and a line larger than a file's limit fills a file of its own, pushing no more of the earlier ones out of the
// folder than a full file does. An item is dropped only when the ones queued after it weigh `keepBytes` or more, so
// with `keepBytes` at least what the log folder keeps, a dropped record is one that rotation would have taken out of
// the folder anyway.
template <class Item>
class LogQueue {
 public:
  using Sink = std::function<void(Item& item)>;

  LogQueue(Sink sink, std::size_t keepBytes, std::size_t weightCap)
      : sink_(std::move(sink)), keepBytes_(keepBytes), weightCap_(weightCap), thread_([this] { run(); }) {}
  // Delivers every item still queued, then ends the thread.
  ~LogQueue() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
  }
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Never waits on the sink: only on the queue's lock, which delivery holds only to take the items queued.
  void push(Item item, std::size_t weight) {
    {
      std::lock_guard lock(mutex_);
      weight = std::min(weight, weightCap_);
      weightQueued_ += weight;
      items_.push_back({++pushed_, weight, std::move(item)});
      while (items_.size() > 1 && weightQueued_ - items_.front().weight >= keepBytes_) {
        weightQueued_ -= items_.front().weight;
        items_.pop_front();
        ++dropped_;
      }
    }
    queued_.notify_one();
  }

  // Waits up to `limit` until every item pushed before the call has been delivered or dropped; answers whether they
  // all had.
  bool flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const std::uint64_t until = pushed_;
    return finished_.wait_for(lock, limit, [&] { return oldestPending() > until; });
  }

  // How many items were dropped so far.
  std::uint64_t dropped() {
    std::lock_guard lock(mutex_);
    return dropped_;
  }

 private:
  struct Queued {
    std::uint64_t number;  // from 1, in the order of push
    std::size_t weight;
    Item item;
  };

  // The number of the oldest item not yet delivered or dropped (one past the last pushed when there is none).
  std::uint64_t oldestPending() const {
    // A batch being delivered is older than every item still queued.
    if (delivering_) return delivering_;
    return items_.empty() ? pushed_ + 1 : items_.front().number;
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      queued_.wait(lock, [this] { return stopping_ || !items_.empty(); });
      if (items_.empty()) return;
      std::deque<Queued> batch;
      batch.swap(items_);
      weightQueued_ = 0;
      delivering_ = batch.front().number;
      lock.unlock();
      for (Queued& queued : batch) sink_(queued.item);
      lock.lock();
      delivering_ = 0;
      finished_.notify_all();
    }
  }

  Sink sink_;
  const std::size_t keepBytes_;
  const std::size_t weightCap_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Queued> items_;
  std::size_t weightQueued_ = 0;
  std::uint64_t pushed_ = 0;
  std::uint64_t delivering_ = 0;  // the first number of the batch being delivered, 0 when none is
  std::uint64_t dropped_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last, so that it starts once everything above is made
};

}  // namespace lumatrope
