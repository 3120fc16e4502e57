// Records the statuses that check callbacks deliver (callbacks are plain functions, so the record is
// process-wide), and can hold a callback until the test lets it return.
#pragma once

#include "updater/check_workers.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zjqtest {

class CheckRecorder {
 public:
  static CheckRecorder& instance() {
    static CheckRecorder recorder;
    return recorder;
  }

  static void callback(std::int32_t status) { instance().record(status); }

  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.clear();
    holdCallbacks_ = false;
  }

  // Callbacks wait inside until releaseHeld(); they hold the updater semaphore meanwhile.
  void holdCallbacks() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdCallbacks_ = true;
  }
  void releaseHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    holdCallbacks_ = false;
    changed_.notify_all();
  }

  // The statuses once `count` have come, or whatever came within `limit`.
  std::vector<std::int32_t> waitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return statuses_.size() >= count; });
    return statuses_;
  }

  std::vector<std::int32_t> statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }

 private:
  void record(std::int32_t status) {
    std::unique_lock<std::mutex> lock(mutex_);
    statuses_.push_back(status);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holdCallbacks_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::int32_t> statuses_;
  bool holdCallbacks_ = false;
};

// Waits until every check worker of the process has ended.
inline bool checkWorkersIdle() { return CheckWorkers::instance().waitUntilIdle(std::chrono::seconds(20)); }

}  // namespace zjqtest
