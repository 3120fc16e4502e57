#include "download/error_handling.h"

#include "download/engine_log.h"
#include "download/etag_check.h"
#include "platform/files/settings.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kDeadConnectionLimit = 100;
constexpr std::uint32_t kDeadConnectionStatus = 503;

std::int64_t hungJobSeconds() { return platform::settingInteger("download.hungJobSeconds", 55); }

}  // namespace

void DownloadErrorHandling::handleErrors(bool* stop) {
  DownloadError error;
  DownloadErrorType type = ERROR_NONE;
  // A single stream that starts again counts its progress from 0 itself, once the segments of its
  // earlier attempt are written.
  ErrorAction action = data_.processErrors(&error, &type);
  switch (action) {
    case ACTION_PAUSE: pauseFor(type, error); break;
    case ACTION_RETRY:
      engineLog().info("some intermittent error. Retrying now. Error code is %d and error type is %d",
                       static_cast<int>(error.systemError), static_cast<int>(error.code));
      break;
    case ACTION_FATAL: endWithFatalError(error, type, stop); break;
    case ACTION_WAIT_AND_RETRY: waitThenRetry(error); break;
    case ACTION_RESTART:
    case ACTION_NONE: break;
  }
}

void DownloadErrorHandling::pauseFor(DownloadErrorType type, const DownloadError& error) {
  control_.pause();
  data_.clearErrors(type);
  data_.setLastError(error);
  data_.postEvent(EVENT_ERROR, &error, sizeof error);
}

void DownloadErrorHandling::endWithFatalError(DownloadError error, DownloadErrorType type, bool* stop) {
  control_.terminate();
  if (!data_.clientSingleStream() && hasETagChanged(data_)) {
    control_.cleanupAndReset();
    error.code = kEngineFileChanged;
    error.message = "Bits have changed on the server. All files should be downloaded again now";
    error.action = ACTION_RESTART;
    error.recoverable = false;
  }
  engineLog().trace("Fatal error has occurred. Error code is %d and error type is %d", static_cast<int>(error.code),
                    static_cast<int>(type));
  data_.status().setState(ERROR_STATE);
  data_.setLastError(error);
  data_.postEvent(EVENT_ERROR, &error, sizeof error);
  control_.setManagerState(ERROR_STATE);
  if (stop) *stop = true;
}

// A stop while it waits ends the wait, and nothing is resumed.
void DownloadErrorHandling::waitThenRetry(const DownloadError& error) {
  std::chrono::milliseconds wait = std::chrono::seconds(std::max(error.retryAfterSeconds, 0));
  if (data_.clock().waitUnlessStopped(wait, data_.stopEvent())) return;
  engineLog().info("some intermittent error. Retrying now (after wait). Error code is %d and error type is %d",
                   static_cast<int>(error.systemError), static_cast<int>(error.code));
  control_.resumeActiveThreads();
}

void DownloadErrorHandling::cancelHungJobs() {
  if (data_.preferences().singleStreamMode) return;
  std::int64_t now = data_.clock().secondsSince1970();
  for (std::uint32_t thread = 0; thread < data_.threadActivityCount(); ++thread) {
    const ThreadActivity& activity = data_.threadActivity(thread);
    if (!activity.busy) continue;
    std::int64_t lastActivity = activity.lastActivity;
    std::int64_t since = lastActivity != 0 ? lastActivity : activity.jobStart.load();
    if (now - since > hungJobSeconds()) {
      engineLog().info("Canceling the job for thread %d. The thread seems to be hanged since no activity for the last "
                       "%ld seconds. time reported is %ld",
                       static_cast<int>(thread), static_cast<long>(now - since), static_cast<long>(since));
      control_.cancelThreadJob(thread);
      ++deadConnections_;
    } else if (lastActivity != 0) {
      deadConnections_ = 0;
    }
  }
  if (deadConnections_ <= kDeadConnectionLimit) return;
  engineLog().info("dead connections count reached maximum limit of %d", static_cast<int>(kDeadConnectionLimit));
  DownloadErrorRecord record;
  record.type = ERROR_DEAD_CONNECTIONS;
  record.code = kDeadConnectionStatus;
  record.message = "Dead connections maximum limit reached. Either the server is not responding or the network "
                   "bandwidth is too low. Try after some time.";
  data_.recordError(record);
  deadConnections_ = 0;
}
