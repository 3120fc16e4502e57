// An unnamed manual-reset event: once set it stays signalled and releases every waiter until reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class ManualResetEvent {
 public:
  ManualResetEvent() = default;
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  // Notifies under the lock, so that a waiter may destroy the event as soon as its wait returns.
  void set() {
    std::lock_guard guard(lock_);
    signalled_ = true;
    changed_.notify_all();
  }

  void reset() {
    std::lock_guard guard(lock_);
    signalled_ = false;
  }

  void wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return signalled_; });
  }

  // Waits at most `limit` (on the monotonic clock); true when the event is set.
  bool waitFor(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [this] { return signalled_; });
  }

  // Under the lock as well: a caller that sees the event set may destroy it at once.
  bool isSet() {
    std::lock_guard guard(lock_);
    return signalled_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace platform
