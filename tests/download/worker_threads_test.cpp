// The worker threads and their pool with scripted jobs: what a thread does with each answer, pause
// and resume around a running job, the idle pause that a job, a resume or a stop ends, the stop
// escalation for a job that does not stop, and the pool's activation order (run under
// ThreadSanitizer as well).
#include "download/job_pool.h"
#include "download/worker_thread.h"
#include "download/worker_thread_pool.h"
#include "platform/sync/manual_reset_event.h"
#include "tests/download/engine_test_support.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zjqtest::waitUntil;

// What the scripted jobs of one test did; shared with the jobs, which may outlive the test's frame
// on a detached thread.
struct JobLog {
  std::atomic<int> executions{0};
  std::atomic<int> resets{0};
  std::atomic<int> terminations{0};
  std::atomic<int> deleted{0};
  platform::ManualResetEvent release;  // ends the executions that wait for it
};

class ScriptedJob : public BaseJob {
 public:
  using Script = std::function<JobResult(ScriptedJob&)>;
  ScriptedJob(std::uint32_t index, std::shared_ptr<JobLog> log, Script script)
      : BaseJob(index), log_(std::move(log)), script_(std::move(script)) {}
  ~ScriptedJob() override { ++log_->deleted; }

  JobResult execute(std::uint32_t threadIndex) override {
    executedBy = threadIndex;
    setState(RUNNING_STATE);
    ++log_->executions;
    return script_(*this);
  }
  bool terminate() override {
    ++log_->terminations;
    terminateRequested = true;
    return true;
  }
  bool reset() override {
    ++log_->resets;
    return true;
  }

  JobLog& log() { return *log_; }
  std::atomic<bool> terminateRequested{false};
  std::atomic<std::uint32_t> executedBy{0};

 private:
  std::shared_ptr<JobLog> log_;
  Script script_;
};

// Runs until asked to pause or stop, then answers as a download job does.
JobResult runUntilAsked(ScriptedJob& job) {
  while (job.state() == RUNNING_STATE) std::this_thread::sleep_for(1ms);
  if (job.state() == PAUSE_REQUESTED_STATE) {
    job.setState(STOPPED_STATE);
    return JOB_PAUSED;
  }
  job.setState(STOPPED_STATE);
  return JOB_CANCELLED;
}

WorkerTimings quickTimings() {
  WorkerTimings timings;
  timings.idlePause = 2ms;
  timings.startSpacing = 1ms;
  timings.stopPoll = 2ms;
  timings.terminateAfter = 60ms;
  timings.giveUpAfter = 200ms;
  timings.joinLimit = 300ms;
  timings.pauseAllLimit = 10s;
  return timings;
}

class WorkerThreadsTest : public zjqtest::EngineTest {
 protected:
  std::unique_ptr<BaseJob> job(std::uint32_t index, ScriptedJob::Script script) {
    return std::make_unique<ScriptedJob>(index, log, std::move(script));
  }
  void startThread(int queue) {
    ASSERT_TRUE(thread.init(queue, &pool));
    ASSERT_TRUE(thread.run());
    ASSERT_TRUE(thread.resume());
  }

  // Starts the fixture's thread on a job and stops it while the job runs; the time the stop took.
  std::chrono::steady_clock::duration stopWhileRunning(std::uint32_t index, ScriptedJob::Script script) {
    EXPECT_TRUE(pool.enqueueJob(job(index, std::move(script)), 0));
    startThread(0);
    EXPECT_TRUE(waitUntil([&] { return log->executions == 1; }));
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(thread.stopAndWait());
    return std::chrono::steady_clock::now() - started;
  }

  std::shared_ptr<JobLog> log = std::make_shared<JobLog>();
  JobPoolContainer pool;
  WorkerThread thread{quickTimings()};
};

TEST_F(WorkerThreadsTest, InitAcceptsTheTwoQueuesOnly) {
  JobPoolContainer jobs;
  for (auto [queue, accepted] : std::vector<std::pair<int, bool>>{{0, true}, {1, true}, {2, false}, {-1, false}}) {
    WorkerThread worker(quickTimings());
    EXPECT_EQ(worker.init(queue, &jobs), accepted) << queue;
  }
  WorkerThread unbound(quickTimings());
  EXPECT_FALSE(unbound.init(0, nullptr));
  zjqtest::EngineLogTail tail;
  EXPECT_FALSE(unbound.run());
  EXPECT_EQ(tail.newMessages("[ERROR]"), std::vector<std::string>{"Thread is not initialized, so it cannot run"});
}

TEST_F(WorkerThreadsTest, QueuesAnswerByTheirNumber) {
  EXPECT_FALSE(pool.enqueueJob(nullptr, 0));
  EXPECT_TRUE(pool.enqueueJob(job(7, runUntilAsked), 2));
  EXPECT_EQ(log->deleted, 1) << "a job for no queue is dropped";
  EXPECT_TRUE(pool.enqueueJob(job(1, runUntilAsked), 0));
  EXPECT_TRUE(pool.enqueueJobAtFront(job(2, runUntilAsked), 0));
  EXPECT_TRUE(pool.enqueueJob(job(3, runUntilAsked), 1));
  EXPECT_EQ(pool.jobCount(0), 2u);
  EXPECT_EQ(pool.jobCount(5), 1u) << "any other number counts queue 1";
  std::unique_ptr<BaseJob> taken;
  ASSERT_TRUE(pool.popNextJob(taken, 0));
  EXPECT_EQ(taken->jobIndex(), 2u);
  taken.reset();
  EXPECT_TRUE(pool.popNextJob(taken, 3));
  EXPECT_FALSE(taken);
  pool.clear();
  EXPECT_EQ(pool.jobCount(0) + pool.jobCount(1), 0u);
  EXPECT_EQ(log->deleted, 4);
}

TEST_F(WorkerThreadsTest, JobStatesMoveByPauseResumeAndStop) {
  struct Case {
    DownloadState from;
    DownloadState paused;  // the state after pauseJob, `from` when refused
    DownloadState resumed;
    DownloadState stopped;
  };
  for (const Case& c : std::vector<Case>{
           {RUNNING_STATE, PAUSE_REQUESTED_STATE, RUNNING_STATE, STOPPING_STATE},
           {SUSPENDED_STATE, SUSPENDED_STATE, RUNNING_STATE, STOPPING_STATE},
           {PAUSED_STATE, SUSPENDED_STATE, RUNNING_STATE, STOPPING_STATE},
           {STOPPING_STATE, STOPPING_STATE, STOPPING_STATE, STOPPING_STATE},
           {STOPPED_STATE, STOPPED_STATE, STOPPED_STATE, STOPPED_STATE},
           {COMPLETE_STATE, COMPLETE_STATE, COMPLETE_STATE, STOPPED_STATE},
           {ERROR_STATE, ERROR_STATE, ERROR_STATE, STOPPING_STATE}}) {
    SCOPED_TRACE(testing::Message() << "from " << c.from);
    ScriptedJob j(1, log, runUntilAsked);
    j.setState(c.from);
    EXPECT_EQ(j.pauseJob(), c.paused != c.from || c.from == SUSPENDED_STATE);
    EXPECT_EQ(j.state(), c.paused);
    j.setState(c.from);
    EXPECT_EQ(j.resumeJob(), c.resumed != c.from || c.from == RUNNING_STATE);
    EXPECT_EQ(j.state(), c.resumed);
    j.setState(c.from);
    EXPECT_TRUE(j.stopJob());
    EXPECT_EQ(j.state(), c.stopped);
  }
}

TEST_F(WorkerThreadsTest, EachAnswerDeletesOrRequeuesTheJob) {
  struct Case {
    JobResult answer;
    DownloadState endState;
    bool requeued;
    int resets;
  };
  for (const Case& c : std::vector<Case>{{JOB_DONE, COMPLETE_STATE, false, 0},
                                         {JOB_FAILED, STOPPED_STATE, true, 1},
                                         {JOB_FAILED, ERROR_STATE, false, 1},
                                         {JOB_PAUSED, STOPPED_STATE, true, 0},
                                         {JOB_CANCELLED, STOPPED_STATE, true, 0}}) {
    SCOPED_TRACE(testing::Message() << "answer " << c.answer << " in state " << c.endState);
    auto jobLog = std::make_shared<JobLog>();
    JobPoolContainer jobs;
    WorkerThread worker(quickTimings());
    int answered = 0;
    ASSERT_TRUE(jobs.enqueueJob(std::make_unique<ScriptedJob>(4, jobLog, [&](ScriptedJob& j) {
      j.setState(c.endState);
      if (answered++ == 0) return c.answer;
      return JOB_DONE;  // the second execution of a requeued job ends it
    }), 0));
    ASSERT_TRUE(worker.init(0, &jobs));
    ASSERT_TRUE(worker.run());
    ASSERT_TRUE(worker.resume());
    ASSERT_TRUE(waitUntil([&] { return jobLog->deleted == 1; }));
    EXPECT_EQ(jobLog->executions, c.requeued ? 2 : 1);
    EXPECT_EQ(jobLog->resets, c.resets);
    EXPECT_EQ(worker.state(), RUNNING_STATE);
    worker.stopAndWait();
  }
}

// A job paused by a back-off answer (the thread pauses itself) or by the thread's pause while it
// runs: back at the front of its queue, the thread suspended, the job run again on resume.
TEST_F(WorkerThreadsTest, APausedJobGoesBackAndRunsAgainOnResume) {
  for (bool backOff : {true, false}) {
    SCOPED_TRACE(backOff ? "back-off answer" : "thread paused");
    auto jobLog = std::make_shared<JobLog>();
    JobPoolContainer jobs;
    WorkerThread worker(quickTimings());
    ASSERT_TRUE(jobs.enqueueJob(std::make_unique<ScriptedJob>(3, jobLog, [backOff](ScriptedJob& j) {
      if (j.log().executions > 1) return JOB_DONE;
      if (!backOff) return runUntilAsked(j);
      j.setState(PAUSED_STATE);
      return JOB_PAUSED;
    }), 0));
    ASSERT_TRUE(worker.init(0, &jobs) && worker.run() && worker.resume());
    ASSERT_TRUE(waitUntil([&] { return jobLog->executions == 1; }));
    if (!backOff) {
      ASSERT_TRUE(worker.pause());
    }
    ASSERT_TRUE(waitUntil([&] { return worker.state() == SUSPENDED_STATE && jobs.jobCount(0) == 1; }));
    EXPECT_EQ(jobLog->deleted, 0);
    EXPECT_EQ(jobLog->executions, 1);
    ASSERT_TRUE(worker.resume());
    ASSERT_TRUE(waitUntil([&] { return jobLog->deleted == 1; }));
    EXPECT_EQ(jobLog->executions, 2);
  }
}

// With an idle pause far longer than the waits below, a thread in it (idle or paused) takes a job
// queued meanwhile, resumes and stops at once instead of when its pause is over.
TEST_F(WorkerThreadsTest, AThreadInItsIdlePauseTakesANewJobResumesAndStopsAtOnce) {
  WorkerTimings timings = quickTimings();
  timings.idlePause = 60s;
  auto jobLog = std::make_shared<JobLog>();
  JobPoolContainer jobs;
  WorkerThread worker(timings);
  ASSERT_TRUE(worker.init(0, &jobs) && worker.run());
  auto done = [](ScriptedJob& j) {
    j.setState(COMPLETE_STATE);
    return JOB_DONE;
  };
  ASSERT_TRUE(jobs.enqueueJob(std::make_unique<ScriptedJob>(1, jobLog, done), 0));
  EXPECT_TRUE(waitUntil([&] { return worker.state() == SUSPENDED_STATE; }));
  ASSERT_TRUE(worker.resume());  // from the pause of a suspended thread
  EXPECT_TRUE(waitUntil([&] { return jobLog->deleted == 1; }, 10s));
  ASSERT_TRUE(waitUntil([&] { return jobs.jobCount(0) == 0; }));
  ASSERT_TRUE(jobs.enqueueJob(std::make_unique<ScriptedJob>(2, jobLog, done), 0));  // from an idle pass
  EXPECT_TRUE(waitUntil([&] { return jobLog->deleted == 2; }, 10s));
  auto stopping = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker.stopAndWait());
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 10s);
  EXPECT_EQ(worker.state(), STOPPED_STATE);
}

TEST_F(WorkerThreadsTest, AFailedJobGoesBackToItsOwnQueue) {
  ASSERT_TRUE(pool.enqueueJob(job(9, [](ScriptedJob& j) {
    j.setState(STOPPED_STATE);
    return JOB_FAILED;
  }), kSerializationQueue));
  startThread(kSerializationQueue);
  ASSERT_TRUE(waitUntil([&] { return log->executions >= 2; })) << "the serializer retries its own job";
  thread.stopAndWait();
  EXPECT_EQ(pool.jobCount(kDownloadQueue), 0u);
  EXPECT_EQ(pool.jobCount(kSerializationQueue), 1u);
}

TEST_F(WorkerThreadsTest, StopAndWaitTerminatesAJobThatIgnoresTheStop) {
  zjqtest::EngineLogTail tail;
  auto took = stopWhileRunning(5, [](ScriptedJob& j) {
    while (!j.terminateRequested) std::this_thread::sleep_for(1ms);
    j.setState(STOPPED_STATE);
    return JOB_CANCELLED;
  });
  EXPECT_GE(took, quickTimings().terminateAfter);
  EXPECT_EQ(log->terminations, 1);
  EXPECT_EQ(thread.state(), STOPPED_STATE);
  EXPECT_EQ(pool.jobCount(0), 1u) << "the cancelled job stays queued for the next start";
  EXPECT_EQ(tail.newMessages("[INFO]"), std::vector<std::string>{"forcing the job (5) to terminate."});
}

TEST_F(WorkerThreadsTest, AHungThreadIsDetachedWithItsJobLeftAlive) {
  auto jobLog = log;
  zjqtest::EngineLogTail tail;
  auto took = stopWhileRunning(6, [](ScriptedJob& j) {
    j.log().release.wait();
    j.setState(STOPPED_STATE);
    return JOB_CANCELLED;
  });
  EXPECT_GE(took, quickTimings().giveUpAfter + quickTimings().joinLimit);
  EXPECT_LT(took, 10s);
  EXPECT_EQ(thread.state(), STOPPED_STATE);
  std::vector<std::string> lines = tail.newMessages("[INFO]");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "forcing the job (6) to terminate.");
  EXPECT_EQ(lines[1], "job (6) is still not terminated. Closing the thread handle now");
  EXPECT_NE(lines[2].find("Forcing the thread ("), std::string::npos);
  EXPECT_NE(lines[3].find("detached and left running"), std::string::npos);
  EXPECT_EQ(log->deleted, 0) << "the job lives while its thread runs";
  jobLog->release.set();
  ASSERT_TRUE(waitUntil([&] { return jobLog->deleted == 1; })) << "the detached thread ends and drops its job";
  EXPECT_EQ(pool.jobCount(0), 0u) << "a detached thread no longer touches the queues";
}

// What a detached thread's job still reaches lives on: the thread holds its owner and counts itself
// in the owner's strays until it ends; a thread that ends in time does neither.
TEST_F(WorkerThreadsTest, AThreadLeftRunningKeepsItsOwnerAndCountsItselfUntilItEnds) {
  for (bool hangs : {true, false}) {
    SCOPED_TRACE(hangs ? "hangs" : "ends in time");
    auto jobLog = std::make_shared<JobLog>();
    auto owner = std::make_shared<StrayThreadCount>(0);
    std::weak_ptr<StrayThreadCount> watch = owner;
    JobPoolContainer jobs;
    ASSERT_TRUE(jobs.enqueueJob(std::make_unique<ScriptedJob>(2, jobLog, [hangs](ScriptedJob& j) {
      if (hangs) j.log().release.wait();
      return runUntilAsked(j);
    }), 0));
    WorkerThread worker(quickTimings());
    worker.keepAliveWhileLeftRunning(owner);
    ASSERT_TRUE(worker.init(0, &jobs) && worker.run() && worker.resume());
    ASSERT_TRUE(waitUntil([&] { return jobLog->executions == 1; }));
    worker.stopAndWait();
    EXPECT_EQ(owner->load(), hangs ? 1 : 0);
    owner.reset();  // the owner's last outside reference goes
    EXPECT_EQ(watch.expired(), !hangs) << "only the thread left running holds the owner";
    jobLog->release.set();
    ASSERT_TRUE(waitUntil([&] { return watch.expired(); })) << "the ended thread lets go of its owner";
    if (hangs)
      EXPECT_TRUE(waitUntil([&] { return jobLog->deleted == 1; })) << "and of its job";
    else
      EXPECT_EQ(jobs.jobCount(0), 1u) << "the stopped job waits in its queue";
  }
}

TEST_F(WorkerThreadsTest, PausingAPoolWaitsForItsThreadsWithinTheLimit) {
  WorkerTimings timings = quickTimings();
  timings.pauseAllLimit = 200ms;
  WorkerThreadPool workers(pool, timings);
  ASSERT_TRUE(workers.createWorkers(2));
  // A job that does not heed the pause.
  ASSERT_TRUE(pool.enqueueJob(job(1, [](ScriptedJob& j) {
    j.log().release.wait();
    j.setState(STOPPED_STATE);
    return JOB_DONE;
  }), 0));
  workers.activateAll();
  ASSERT_TRUE(waitUntil([&] { return log->executions == 1; }));
  zjqtest::EngineLogTail tail;
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(workers.pauseAll());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(tail.newMessages("[ERROR]"), std::vector<std::string>{"1 worker threads did not pause within 200 ms"});
  log->release.set();
  EXPECT_TRUE(waitUntil([&] { return workers.threadState(0) == SUSPENDED_STATE && workers.threadState(1) == SUSPENDED_STATE; }));
  EXPECT_TRUE(workers.pauseAll());
}

// The hang detector cancels jobs while the pool's threads are made and taken down (ThreadSanitizer).
TEST_F(WorkerThreadsTest, CancellingWhileThePoolChangesIsSafe) {
  WorkerThreadPool workers(pool, quickTimings());
  std::atomic<bool> done{false};
  std::thread detector([&] {
    while (!done)
      for (std::uint32_t i = 0; i < 3; ++i) workers.cancelThreadJob(i);
  });
  for (int round = 0; round < 10; ++round) {
    ASSERT_TRUE(workers.createWorkers(3));
    workers.activateAll();
    workers.clear();
  }
  done = true;
  detector.join();
  EXPECT_EQ(workers.threadCount(), 0u);
}

TEST_F(WorkerThreadsTest, APoolActivatesLowestFirstAndDeactivatesHighestFirst) {
  WorkerThreadPool workers(pool, quickTimings());
  ASSERT_TRUE(workers.createWorkers(4));
  ASSERT_EQ(workers.threadCount(), 4u);
  for (std::uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(workers.threadState(i), SUSPENDED_STATE);
    EXPECT_FALSE(workers.isActive(i));
  }
  workers.activateNextThread();
  workers.activateNextThread();
  EXPECT_EQ(workers.activeCount(), 2u);
  EXPECT_TRUE(workers.isActive(0) && workers.isActive(1) && !workers.isActive(2));
  EXPECT_EQ(workers.threadState(1), RUNNING_STATE);
  workers.deactivateThread();
  EXPECT_FALSE(workers.isActive(1));
  EXPECT_TRUE(waitUntil([&] { return workers.threadState(1) == SUSPENDED_STATE; }));
  EXPECT_EQ(workers.threadState(0), RUNNING_STATE);

  zjqtest::EngineLogTail tail;
  workers.activateAll();
  EXPECT_EQ(tail.newMessages("[INFO]"), std::vector<std::string>{"thread count is 4 and active thread count is 4"});
  workers.clear();
  EXPECT_EQ(workers.threadCount(), 0u);
  EXPECT_EQ(workers.activeCount(), 0u);
  EXPECT_TRUE(workers.createWorkers(0));
  EXPECT_EQ(workers.threadCount(), 0u);
}

TEST_F(WorkerThreadsTest, APoolRunsEveryJobAndPausesAndResumesAroundThem) {
  WorkerThreadPool workers(pool, quickTimings());
  ASSERT_TRUE(workers.createWorkers(3));
  std::atomic<int> paused{0};
  for (std::uint32_t i = 0; i < 12; ++i)
    ASSERT_TRUE(pool.enqueueJob(job(i, [&paused](ScriptedJob& j) {
      if (j.log().release.isSet()) return JOB_DONE;
      JobResult answer = runUntilAsked(j);
      if (answer == JOB_PAUSED) ++paused;
      return answer;
    }), 0));
  workers.activateAll();
  ASSERT_TRUE(waitUntil([&] { return log->executions == 3; }));
  ASSERT_TRUE(workers.pauseAll());
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(workers.threadState(i), SUSPENDED_STATE);
  EXPECT_EQ(paused, 3);
  EXPECT_EQ(pool.jobCount(0), 12u) << "the paused jobs are back in the queue";
  log->release.set();
  workers.resumeActive();
  ASSERT_TRUE(waitUntil([&] { return log->deleted == 12; }));
  EXPECT_EQ(pool.jobCount(0), 0u);
}

TEST_F(WorkerThreadsTest, CancellingAThreadsJobTerminatesIt) {
  WorkerThreadPool workers(pool, quickTimings());
  ASSERT_TRUE(workers.createWorkers(2));
  ASSERT_TRUE(pool.enqueueJob(job(8, [](ScriptedJob& j) {
    while (!j.terminateRequested) std::this_thread::sleep_for(1ms);
    j.setState(STOPPED_STATE);
    return JOB_DONE;
  }), 0));
  workers.activateNextThread();
  ASSERT_TRUE(waitUntil([&] { return log->executions == 1; }));
  workers.cancelThreadJob(1);
  EXPECT_EQ(log->terminations, 0) << "thread 1 has no job";
  workers.cancelThreadJob(0);
  ASSERT_TRUE(waitUntil([&] { return log->deleted == 1; }));
  EXPECT_EQ(log->terminations, 1);
}

}  // namespace
