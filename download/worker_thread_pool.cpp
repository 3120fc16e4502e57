/*
 * Keeps a map of worker threads under one lock, each with a flag telling whether it is meant to
 * run. createWorkers fills the map with paused threads, the activate and deactivate calls change
 * the flags and resume or pause to match, and pauseAll followed by resumeActive halts the pool
 * without touching the flags. Methods that use the map take the lock, save stopAll, which relies
 * on its caller's hold.
 */
#include "download/worker_thread_pool.h"

#include "download/engine_log.h"

#include <chrono>
#include <thread>

WorkerThreadPool::WorkerThreadPool(JobPoolContainer& jobPool, const WorkerTimings& timings)
    : jobPool_(jobPool), timings_(timings) {}

bool WorkerThreadPool::createWorkers(std::uint32_t count) {
  clear();
  CriticalSectionHold hold(lock_);
  for (std::uint32_t index = 0; index < count; ++index) {
    auto thread = std::make_unique<WorkerThread>(timings_);
    std::this_thread::sleep_for(timings_.startSpacing);
    thread->init(kDownloadQueue, &jobPool_);
    // Must come before run, so that the thread has its owner from the moment it starts.
    thread->keepAliveWhileLeftRunning(owner_);
    if (!thread->run()) {
      engineLog().error("", "Failed to create a new worker thead .");
      thread.reset();
      // stopAll returns at once while created_ is false, so the flag is set first to get the
      // threads already in the map stopped. If index 2 of 4 fails, threads 0 and 1 end here.
      created_ = true;
      stopAll();
      return false;
    }
    // run sets the index to the kernel thread id, so the pool's own index has to be set after it.
    thread->setThreadIndex(index);
    threads_[index] = Worker{std::move(thread), false};
  }
  created_ = true;
  return true;
}

void WorkerThreadPool::activateAll() {
  CriticalSectionHold hold(lock_);
  for (auto& [index, worker] : threads_) {
    worker.thread->resume();
    worker.active = true;
  }
  activeCount_ = static_cast<std::uint32_t>(threads_.size());
  engineLog().info("thread count is %u and active thread count is %u", static_cast<unsigned>(threads_.size()),
                   activeCount_);
}

void WorkerThreadPool::activateNextThread() {
  engineLog().trace("inside activate next thread api");
  CriticalSectionHold hold(lock_);
  // The map runs in ascending index order: with 0 and 1 active of four, this resumes 2. As
  // deactivateThread takes the highest, the active threads stay 0 to activeCount_ - 1.
  for (auto& [index, worker] : threads_) {
    if (worker.active) continue;
    engineLog().trace("activating a thread - %u", index);
    worker.thread->resume();
    worker.active = true;
    ++activeCount_;
    return;
  }
}

void WorkerThreadPool::deactivateThread() {
  CriticalSectionHold hold(lock_);
  for (auto at = threads_.rbegin(); at != threads_.rend(); ++at) {
    if (!at->second.active) continue;
    engineLog().trace("deactivating a thread - %u", at->first);
    at->second.thread->pause();
    at->second.active = false;
    --activeCount_;
    return;
  }
}

bool WorkerThreadPool::pauseAll() {
  CriticalSectionHold hold(lock_);
  if (!created_) return true;
  // The active flags stay as they are, so that resumeActive later wakes just the threads that were
  // active.
  for (auto& [index, worker] : threads_) worker.thread->pause();
  auto deadline = std::chrono::steady_clock::now() + timings_.pauseAllLimit;
  for (;;) {
    std::uint32_t running = 0;
    for (auto& [index, worker] : threads_)
      if (worker.thread->state() != SUSPENDED_STATE) ++running;
    if (running == 0) return true;
    // Tested after the count, so even a zero limit gets one look. The lock is held for the whole
    // wait.
    if (std::chrono::steady_clock::now() >= deadline) {
      engineLog().error("", "%u worker threads did not pause within %lld ms", running,
                        static_cast<long long>(timings_.pauseAllLimit.count()));
      return false;
    }
    std::this_thread::sleep_for(timings_.stopPoll);
  }
}

void WorkerThreadPool::resumeActive() {
  CriticalSectionHold hold(lock_);
  for (auto& [index, worker] : threads_)
    if (worker.active) worker.thread->resume();
}

void WorkerThreadPool::cancelThreadJob(std::uint32_t index) {
  CriticalSectionHold hold(lock_);
  auto found = threads_.find(index);
  if (found != threads_.end()) found->second.thread->cancelCurrentJob();
}

void WorkerThreadPool::clear() {
  CriticalSectionHold hold(lock_);
  stopAll();
}

void WorkerThreadPool::stopAll() {
  if (!created_) return;
  // Every thread is asked first, so that they wind down side by side while the next loop waits for
  // them one by one.
  for (auto& [index, worker] : threads_) worker.thread->requestStop();
  for (auto& [index, worker] : threads_) {
    worker.thread->stopAndWait();
    worker.thread.reset();
  }
  threads_.clear();
  activeCount_ = 0;
  created_ = false;
}

std::uint32_t WorkerThreadPool::threadCount() {
  CriticalSectionHold hold(lock_);
  return static_cast<std::uint32_t>(threads_.size());
}

std::uint32_t WorkerThreadPool::activeCount() {
  CriticalSectionHold hold(lock_);
  return activeCount_;
}

DownloadState WorkerThreadPool::threadState(std::uint32_t index) {
  CriticalSectionHold hold(lock_);
  auto found = threads_.find(index);
  return found == threads_.end() ? STOPPED_STATE : found->second.thread->state();
}

bool WorkerThreadPool::isActive(std::uint32_t index) {
  CriticalSectionHold hold(lock_);
  auto found = threads_.find(index);
  return found != threads_.end() && found->second.active;
}
