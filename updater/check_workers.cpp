#include "updater/check_workers.h"

#include "platform/files/settings.h"
#include "platform/signing/crypto_library.h"

CheckWorkers::Token::Token(CheckWorkers& workers) : workers_(workers) {
  std::lock_guard<std::mutex> lock(workers_.mutex_);
  ++workers_.running_;
}

CheckWorkers::Token::~Token() {
  std::lock_guard<std::mutex> lock(workers_.mutex_);
  if (--workers_.running_ == 0) workers_.idle_.notify_all();
}

namespace {

// Waits for the running workers when the process's statics are torn down. The crypto library is
// initialised first, so that its own teardown runs after this wait, not under a worker still using it.
class ExitWait {
 public:
  explicit ExitWait(CheckWorkers& workers)
      : workers_(workers),
        limit_(std::chrono::milliseconds(platform::settingInteger("updater.workerExitWaitMs", 10000))) {
    platform::initialiseCryptoLibrary();
  }
  ~ExitWait() { workers_.waitUntilIdle(limit_); }

 private:
  CheckWorkers& workers_;
  std::chrono::milliseconds limit_;
};

}  // namespace

CheckWorkers& CheckWorkers::instance() {
  static CheckWorkers* workers = new CheckWorkers;
  static ExitWait exitWait(*workers);
  return *workers;
}

std::shared_ptr<CheckWorkers::Token> CheckWorkers::enter() { return std::make_shared<Token>(*this); }

bool CheckWorkers::waitUntilIdle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}
