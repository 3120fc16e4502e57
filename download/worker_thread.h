// One worker thread bound to one queue of a download's job pool: it takes jobs while it is running,
// executes them, and deletes or re-queues each by its answer. Idle or paused, it waits for a job or
// a new state at most its idle pause. The manager pauses, resumes and stops
// it; a job that does not stop is terminated, and a thread that still does not end within its
// limit is detached and left running with what it uses, since a thread cannot be killed here: its
// job still reaches the download's shared state, so the thread keeps its owner alive and counts
// itself in the owner's stray-thread count until it ends.
#pragma once

#include "download/base_job.h"
#include "download/critical_section.h"
#include "download/job_pool.h"
#include "download/worker_timings.h"
#include "platform/sync/manual_reset_event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

// The threads of a download that were left running: its shared state must stay as it is meanwhile.
using StrayThreadCount = std::atomic<int>;

class WorkerThread {
 public:
  explicit WorkerThread(const WorkerTimings& timings = workerTimings());
  // Stops the thread as stopAndWait does.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Binds the thread to queue 0 or 1 of `jobPool`; false for any other queue.
  bool init(int queue, JobPoolContainer* jobPool);
  // What a detached thread holds until it ends (the count points into its owner); none by default.
  void keepAliveWhileLeftRunning(std::weak_ptr<StrayThreadCount> owner) { owner_ = std::move(owner); }
  // Starts the thread in SUSPENDED_STATE; its index becomes its kernel thread id.
  bool run();
  bool pause();
  bool resume();
  bool requestStop();
  // Asks the current job to stop, terminates it when it does not, waits for the thread, and detaches
  // it when it does not end in time. True.
  bool stopAndWait();
  void cancelCurrentJob();

  DownloadState state() const;
  std::uint32_t threadIndex() const;
  void setThreadIndex(std::uint32_t index);
  bool initialised() const { return initialised_; }

 private:
  struct Core;

  bool createThread();
  void setState(DownloadState state);
  void stopCurrentJob();
  void waitForThread();
  bool leaveRunning();
  static void threadProc(Core& core);
  static bool takeJob(Core& core, std::unique_ptr<BaseJob>& job);
  static bool finishJob(Core& core, std::unique_ptr<BaseJob>& job, JobResult result);
  static void leaveStrayCount(Core& core);

  bool initialised_ = false;
  std::weak_ptr<StrayThreadCount> owner_;
  // Shared with the running thread, so a detached thread keeps what it uses.
  std::shared_ptr<Core> core_;
  std::thread thread_;
};
