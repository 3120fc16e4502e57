// The downloader threads of one download, by index 0, 1, …: all bound to queue 0 of its job pool.
// A new thread is paused and takes no job until activated; the thread-count controller activates
// and deactivates them one at a time. The pool owns its threads.
#pragma once

#include "download/critical_section.h"
#include "download/job_pool.h"
#include "download/worker_thread.h"
#include "download/worker_timings.h"

#include <cstdint>
#include <map>
#include <memory>

class WorkerThreadPool {
 public:
  explicit WorkerThreadPool(JobPoolContainer& jobPool, const WorkerTimings& timings = workerTimings());
  ~WorkerThreadPool() { clear(); }
  WorkerThreadPool(const WorkerThreadPool&) = delete;
  WorkerThreadPool& operator=(const WorkerThreadPool&) = delete;

  // Given to every thread the pool creates (see WorkerThread).
  void keepAliveWhileLeftRunning(std::weak_ptr<StrayThreadCount> owner) { owner_ = std::move(owner); }
  // Replaces the pool's threads by `count` new ones; false (and no threads) when one fails to start.
  bool createWorkers(std::uint32_t count);
  void activateAll();
  // The inactive thread with the lowest index; nothing when all are active.
  void activateNextThread();
  // The active thread with the highest index; nothing when none is.
  void deactivateThread();
  // Pauses every thread and waits for each to reach SUSPENDED_STATE; false when one does not within
  // the limit.
  bool pauseAll();
  void resumeActive();
  void cancelThreadJob(std::uint32_t index);
  // Stops and deletes every thread.
  void clear();

  std::uint32_t threadCount();
  std::uint32_t activeCount();
  // The state of thread `index`, STOPPED_STATE when there is none.
  DownloadState threadState(std::uint32_t index);
  bool isActive(std::uint32_t index);

 private:
  struct Worker {
    std::unique_ptr<WorkerThread> thread;
    bool active = false;
  };

  void stopAll();

  JobPoolContainer& jobPool_;
  const WorkerTimings timings_;
  std::weak_ptr<StrayThreadCount> owner_;
  CriticalSection lock_;  // guards the table and the counts
  bool created_ = false;
  std::uint32_t activeCount_ = 0;
  std::map<std::uint32_t, Worker> threads_;
};
