#include "updater/check_workers.h"

#include "platform/files/settings.h"

namespace {

// Waits for the running workers when the process's statics are torn down.
class ExitWait {
 public:
  explicit ExitWait(CheckWorkers& workers)
      : workers_(workers),
        limit_(std::chrono::milliseconds(platform::settingInteger("updater.workerExitWaitMs", 10000))) {}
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
