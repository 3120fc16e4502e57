#include "download/base_job.h"

#include "download/engine_log.h"

// A job that failed for good counts as stopped: a pause or resume must not make it runnable again.
bool BaseJob::stoppedOrStopping() const {
  DownloadState now = state_;
  return now == STOPPING_STATE || now == STOPPED_STATE || now == COMPLETE_STATE || now == ERROR_STATE;
}

bool BaseJob::pauseJob() {
  if (stoppedOrStopping()) {
    engineLog().info("BaseJob::pauseJob: job is either stopped or getting stopped");
    return false;
  }
  DownloadState running = RUNNING_STATE;
  if (!state_.compare_exchange_strong(running, PAUSE_REQUESTED_STATE)) state_ = SUSPENDED_STATE;
  return true;
}

bool BaseJob::resumeJob() {
  if (stoppedOrStopping()) {
    engineLog().info("BaseJob::resumeJob : job is either stopped or getting stopped");
    return false;
  }
  state_ = RUNNING_STATE;
  return true;
}

bool BaseJob::stopJob() {
  DownloadState now = state_;
  state_ = now == COMPLETE_STATE || now == STOPPED_STATE ? STOPPED_STATE : STOPPING_STATE;
  return true;
}
