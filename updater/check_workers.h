// Keeps count of the check workers still running. The count lives until the library's statics are torn
// down at exit, and its teardown first waits (at most updater.workerExitWaitMs, 10000) for the workers,
// so a detached worker never logs or releases the semaphore through destroyed state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class CheckWorkers {
 public:
  // Held by one worker from before its start until it has dropped its workflow object.
  class Token {
   public:
    explicit Token(CheckWorkers& workers);
    ~Token();
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

   private:
    CheckWorkers& workers_;
  };

  // The process's count, never destroyed. Its exit wait is set up on first use, after the state that
  // the workers use, so it runs before that state is torn down.
  static CheckWorkers& instance();

  std::shared_ptr<Token> enter();

  // True when no worker runs any more within `limit`.
  bool waitUntilIdle(std::chrono::milliseconds limit);


 private:
  CheckWorkers() = default;

  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};
