#include "updater/check_workers.h"

#include "platform/files/settings.h"
#include "platform/signing/crypto_library.h"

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
