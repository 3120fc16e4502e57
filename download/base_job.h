// A unit of a download's transfer work, taken from a job queue by a worker thread: its state, its
// index (the segment it was made for), and what its execution answers.
#pragma once

#include "download/download_records.h"

#include <atomic>
#include <cstdint>

// What an execution tells the worker thread: delete the job, or put it back.
enum JobResult : std::int32_t {
  JOB_DONE = 0,
  JOB_FAILED = 1,
  JOB_PAUSED = 2,
  JOB_CANCELLED = 3,
};

class BaseJob {
 public:
  explicit BaseJob(std::uint32_t jobIndex) : jobIndex_(jobIndex) {}
  virtual ~BaseJob() = default;
  BaseJob(const BaseJob&) = delete;
  BaseJob& operator=(const BaseJob&) = delete;

  virtual JobResult execute(std::uint32_t threadIndex) = 0;
  // A running job goes to PAUSE_REQUESTED_STATE, an idle one to SUSPENDED_STATE; false when the job
  // is stopped, stopping, complete or failed for good (and so for resumeJob).
  virtual bool pauseJob();
  virtual bool resumeJob();
  // A complete or stopped job is STOPPED_STATE afterwards, any other STOPPING_STATE.
  virtual bool stopJob();
  // Called from another thread to end an execution that does not end by itself.
  virtual bool terminate() = 0;
  // Forgets the progress of a failed execution before the job is tried again.
  virtual bool reset() = 0;

  std::uint32_t jobIndex() const { return jobIndex_; }
  DownloadState state() const { return state_; }
  void setState(DownloadState state) { state_ = state; }

 private:
  bool stoppedOrStopping() const;

  std::uint32_t jobIndex_;
  // Written by the executing thread and, through the operations above, by the manager's.
  std::atomic<DownloadState> state_{SUSPENDED_STATE};
};
