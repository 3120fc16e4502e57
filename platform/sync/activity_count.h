// A count of tasks still running, and a wait with a limit until none runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

class ActivityCount {
 public:
  // Counts one task for as long as it lives.
  class Token {
   public:
    explicit Token(ActivityCount& count);
    ~Token();
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

   private:
    ActivityCount& count_;
  };

  ActivityCount() = default;
  ActivityCount(const ActivityCount&) = delete;
  ActivityCount& operator=(const ActivityCount&) = delete;

  // A token that a task can share with the thread that ends it.
  std::shared_ptr<Token> enter();

  // True when no task runs any more within `limit`.
  bool waitUntilIdle(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace platform
