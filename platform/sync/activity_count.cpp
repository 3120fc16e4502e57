/*
 * Counts running tasks through the lifetime of shared tokens, so a task ends when the last copy of
 * its token goes.
 */
#include "platform/sync/activity_count.h"

namespace platform {

ActivityCount::Token::Token(ActivityCount& count) : count_(count) {
  std::lock_guard<std::mutex> lock(count_.mutex_);
  ++count_.running_;
}

ActivityCount::Token::~Token() {
  std::lock_guard<std::mutex> lock(count_.mutex_);
  // Notified under the lock, so a waiter cannot return and destroy the count during the call.
  if (--count_.running_ == 0) count_.idle_.notify_all();
}

std::shared_ptr<ActivityCount::Token> ActivityCount::enter() { return std::make_shared<Token>(*this); }

bool ActivityCount::waitUntilIdle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}

}  // namespace platform
