#include "download/worker_thread.h"

#include "download/engine_log.h"
#include "platform/sync/thread_id.h"

#include <system_error>
#include <utility>

struct WorkerThread::Core {
  explicit Core(const WorkerTimings& timings) : timings(timings) {}

  const WorkerTimings timings;
  CriticalSection lock;           // guards currentJob, abandoned, finished and stray
  BaseJob* currentJob = nullptr;  // owned by the thread while it executes it
  bool abandoned = false;         // detached: the thread no longer touches the job pool
  bool finished = false;          // the thread function returned
  std::shared_ptr<StrayThreadCount> stray;  // the owner, kept alive while the detached thread runs
  int queue = kDownloadQueue;
  JobPoolContainer* jobPool = nullptr;
  std::atomic<DownloadState> state{SUSPENDED_STATE};
  std::atomic<std::uint32_t> threadIndex{0};
  platform::ManualResetEvent ended;
};

WorkerThread::WorkerThread(const WorkerTimings& timings) : core_(std::make_shared<Core>(timings)) {}

WorkerThread::~WorkerThread() { stopAndWait(); }

bool WorkerThread::init(int queue, JobPoolContainer* jobPool) {
  if (!jobPool || (queue != kDownloadQueue && queue != kSerializationQueue)) {
    engineLog().error("", "WorkerThread::init : invalid paramters");
    initialised_ = false;
    return false;
  }
  core_->queue = queue;
  core_->jobPool = jobPool;
  initialised_ = true;
  return true;
}

DownloadState WorkerThread::state() const { return core_->state; }

// A thread in its idle pause looks at the new state at once.
void WorkerThread::setState(DownloadState state) {
  core_->state = state;
  core_->jobPool->wakeWaiters(core_->queue);
}
std::uint32_t WorkerThread::threadIndex() const { return core_->threadIndex; }
void WorkerThread::setThreadIndex(std::uint32_t index) { core_->threadIndex = index; }

bool WorkerThread::run() {
  if (!initialised_) {
    engineLog().error("", "Thread is not initialized, so it cannot run");
    return false;
  }
  core_->state = SUSPENDED_STATE;
  return createThread();
}

bool WorkerThread::createThread() {
  if (thread_.joinable()) {
    engineLog().trace("thread (%u) is already running. Closing it first", threadIndex());
    stopAndWait();
    core_->state = SUSPENDED_STATE;
  }
  core_->ended.reset();
  {
    CriticalSectionHold hold(core_->lock);
    core_->finished = false;
  }
  platform::ManualResetEvent started;
  std::atomic<std::uint64_t> id{0};
  try {
    thread_ = std::thread([core = core_, &started, &id] {
      id = platform::currentThreadId();
      started.set();
      threadProc(*core);
      core->ended.set();
      leaveStrayCount(*core);
    });
  } catch (const std::system_error&) {
    engineLog().error("", "failed to create a new thread. Fatal Error");
    return false;
  }
  started.wait();
  core_->threadIndex = static_cast<std::uint32_t>(id.load());
  return true;
}

bool WorkerThread::pause() {
  if (!initialised_ || core_->state == STOPPED_STATE) {
    engineLog().trace("thread is either stopped or not initialized");
    return false;
  }
  setState(PAUSE_REQUESTED_STATE);
  engineLog().trace("pausing the thread (%u)", threadIndex());
  CriticalSectionHold hold(core_->lock);
  if (core_->currentJob) core_->currentJob->pauseJob();
  return true;
}

bool WorkerThread::resume() {
  if (!initialised_ || core_->state == STOPPED_STATE) {
    engineLog().info("thread is either stopped or not initialized");
    return false;
  }
  setState(RUNNING_STATE);
  engineLog().trace("running the thread (%u)", threadIndex());
  CriticalSectionHold hold(core_->lock);
  if (core_->currentJob) core_->currentJob->resumeJob();
  return true;
}

bool WorkerThread::requestStop() {
  if (!initialised_ || core_->state == STOPPED_STATE) return true;
  setState(STOPPING_STATE);
  CriticalSectionHold hold(core_->lock);
  if (core_->currentJob) core_->currentJob->stopJob();
  return true;
}

void WorkerThread::cancelCurrentJob() {
  CriticalSectionHold hold(core_->lock);
  if (core_->currentJob) core_->currentJob->terminate();
}

bool WorkerThread::stopAndWait() {
  if (!initialised_) return true;
  setState(STOPPING_STATE);
  stopCurrentJob();
  waitForThread();
  core_->state = STOPPED_STATE;
  return true;
}

// Holds the lock while it looks at the job, so the thread cannot finish its pass meanwhile.
void WorkerThread::stopCurrentJob() {
  CriticalSectionHold hold(core_->lock);
  BaseJob* job = core_->currentJob;
  if (!job) return;
  job->stopJob();
  const WorkerTimings& timings = core_->timings;
  auto waited = std::chrono::milliseconds(0);
  bool terminated = false;
  while (job->state() != STOPPED_STATE && job->state() != COMPLETE_STATE) {
    std::this_thread::sleep_for(timings.stopPoll);
    waited += timings.stopPoll;
    if (!terminated && waited >= timings.terminateAfter) {
      engineLog().info("forcing the job (%u) to terminate.", job->jobIndex());
      job->terminate();
      terminated = true;
    }
    if (waited >= timings.giveUpAfter) {
      engineLog().info("job (%u) is still not terminated. Closing the thread handle now", job->jobIndex());
      return;
    }
  }
}

void WorkerThread::waitForThread() {
  if (!thread_.joinable()) return;
  if (core_->ended.waitFor(core_->timings.joinLimit) || !leaveRunning()) {
    thread_.join();
    return;
  }
  engineLog().info("Forcing the thread (%u) to terminate forcibly. Thread seem to get hanged. Error - %d",
                   threadIndex(), 258);
  engineLog().info("the thread (%u) cannot be terminated: it is detached and left running with its job",
                   threadIndex());
  thread_.detach();
}

// Marks the thread as left running, counted in its owner's strays; false when it ended meanwhile.
bool WorkerThread::leaveRunning() {
  CriticalSectionHold hold(core_->lock);
  if (core_->finished) return false;
  core_->abandoned = true;
  core_->stray = owner_.lock();
  if (core_->stray) ++*core_->stray;
  return true;
}

// The last thing a thread does: a detached one leaves its owner's count and lets go of the owner,
// which may end with it.
void WorkerThread::leaveStrayCount(Core& core) {
  std::shared_ptr<StrayThreadCount> stray;
  {
    CriticalSectionHold hold(core.lock);
    core.finished = true;
    stray = std::move(core.stray);
  }
  if (stray) --*stray;
}

// Takes the next job of the thread's queue and makes it current in one step; a thread that stopped
// running meanwhile puts it back. False when there is nothing to execute.
bool WorkerThread::takeJob(Core& core, std::unique_ptr<BaseJob>& job) {
  CriticalSectionHold hold(core.lock);
  if (core.abandoned || !core.jobPool->popNextJob(job, core.queue) || !job) return false;
  if (core.state != RUNNING_STATE) {
    core.jobPool->enqueueJobAtFront(std::move(job), core.queue);
    return false;
  }
  core.currentJob = job.get();
  return true;
}

// Deletes or re-queues the job by its answer; false when the thread was detached and must end.
bool WorkerThread::finishJob(Core& core, std::unique_ptr<BaseJob>& job, JobResult result) {
  CriticalSectionHold hold(core.lock);
  core.currentJob = nullptr;
  if (core.abandoned) return false;
  switch (result) {
    case JOB_DONE:
      job.reset();
      return true;
    case JOB_FAILED:
      job->reset();
      if (job->state() == ERROR_STATE) {
        engineLog().info("WorkerThread::ThreadProc Current job is in Error State which is not recoverable");
        job.reset();
        return true;
      }
      break;
    case JOB_PAUSED:
      if (job->state() == PAUSED_STATE) {
        DownloadState running = RUNNING_STATE;
        core.state.compare_exchange_strong(running, SUSPENDED_STATE);
      }
      break;
    case JOB_CANCELLED:
      break;
  }
  core.jobPool->enqueueJobAtFront(std::move(job), core.queue);
  return true;
}

void WorkerThread::threadProc(Core& core) {
  if (core.state == STOPPED_STATE) return;
  do {
    // Read first: a job queued or a state set after it ends the idle pause below at once.
    std::uint64_t seen = core.jobPool->changes(core.queue);
    DownloadState now = core.state;
    if (now == STOPPING_STATE) break;
    if (now == PAUSE_REQUESTED_STATE) {
      core.state.compare_exchange_strong(now, SUSPENDED_STATE);
      now = SUSPENDED_STATE;
    }
    if (now == SUSPENDED_STATE) {
      core.jobPool->waitForChange(core.queue, seen, core.timings.idlePause);
      continue;
    }
    if (now != RUNNING_STATE) continue;
    std::unique_ptr<BaseJob> job;
    if (!takeJob(core, job)) {
      core.jobPool->waitForChange(core.queue, seen, core.timings.idlePause);
      continue;
    }
    JobResult result = job->execute(core.threadIndex);
    if (!finishJob(core, job, result)) return;
  } while (core.state != STOPPED_STATE);
}
