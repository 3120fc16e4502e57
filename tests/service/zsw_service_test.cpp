// ZSWService's worker in process, with a launch monitor of the test plugged in.
#include "service/zsw_service.h"

#include "service/launch_monitor_interface.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace std::chrono_literals;
using platform::ServiceState;
using Clock = std::chrono::steady_clock;

namespace {

// Records the worker's calls; LoadProductInfo can be held until the test lets it go.
class RecordingMonitor : public LaunchMonitorInterface {
 public:
  explicit RecordingMonitor(std::size_t entries, bool held = false) : entries_(entries), held_(held) {}

  void ClearCheckDone() override { record("ClearCheckDone"); }
  std::size_t LoadProductInfo() override {
    record("LoadProductInfo");
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return !held_; });
    return entries_;
  }
  void StartProductLaunchMonitor() override { record("StartProductLaunchMonitor"); }

  void release() {
    std::lock_guard guard(lock_);
    held_ = false;
    changed_.notify_all();
  }
  bool waitFor(const std::string& call, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit,
                             [&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); });
  }
  std::vector<std::string> calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }

 private:
  void record(const char* call) {
    std::lock_guard guard(lock_);
    calls_.push_back(call);
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::size_t entries_;
  bool held_;
};

class ZSWServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { writeSettings(""); }
  // Event-log entries go nowhere: the journal socket is a path without a socket.
  void writeSettings(const std::string& extra) {
    sandbox_.writeSettings("service.journalSocket = " + sandbox_.temp() + "/none.sock\n" + extra);
  }
  void TearDown() override { InstallLaunchMonitor(nullptr); }

  RecordingMonitor* install(std::unique_ptr<RecordingMonitor> monitor) {
    RecordingMonitor* raw = monitor.get();
    InstallLaunchMonitor(std::move(monitor));
    return raw;
  }

  // Runs the stop control and returns how long it took.
  static std::chrono::milliseconds timedStop(ZSWService& service) {
    auto start = Clock::now();
    service.HandleStop();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(ZSWServiceTest, WithoutAProductTableTheServiceRunsAndAStopCompletesAtOnce) {
  ZSWService service;
  service.Start(0, nullptr);
  EXPECT_EQ(service.status().currentState, ServiceState::Running);
  std::this_thread::sleep_for(100ms);  // the worker has given up by now
  EXPECT_EQ(service.status().currentState, ServiceState::Running);
  EXPECT_LT(timedStop(service), 500ms);
  EXPECT_EQ(service.status().currentState, ServiceState::Stopped);
  EXPECT_TRUE(StopRequested);
}

TEST_F(ZSWServiceTest, AnEmptyTableStillStartsTheMonitorAndEndsTheWorker) {
  RecordingMonitor* monitor = install(std::make_unique<RecordingMonitor>(0));
  ZSWService service;
  service.Start(0, nullptr);
  ASSERT_TRUE(monitor->waitFor("StartProductLaunchMonitor", 5s));
  EXPECT_LT(timedStop(service), 500ms);
  EXPECT_EQ(monitor->calls(),
            (std::vector<std::string>{"ClearCheckDone", "LoadProductInfo", "StartProductLaunchMonitor"}));
}

TEST_F(ZSWServiceTest, StopWaitsForTheWorkerLoopToSeeTheFlag) {
  writeSettings("service.stopFlagPollMs = 1000\n");
  RecordingMonitor* monitor = install(std::make_unique<RecordingMonitor>(3));
  ZSWService service;
  service.Start(0, nullptr);
  ASSERT_TRUE(monitor->waitFor("StartProductLaunchMonitor", 5s));
  std::this_thread::sleep_for(50ms);  // the loop is in its first sleep
  std::chrono::milliseconds took = timedStop(service);
  EXPECT_GE(took, 100ms);  // the loop sees the flag only after its sleep
  EXPECT_LT(took, 2000ms);
  EXPECT_EQ(service.status().currentState, ServiceState::Stopped);
}

TEST_F(ZSWServiceTest, AStopDuringSetUpCompletesRightAfterIt) {
  RecordingMonitor* monitor = install(std::make_unique<RecordingMonitor>(3, /*held=*/true));
  ZSWService service;  // default one-second loop: a sleep before the first test would show
  service.Start(0, nullptr);
  ASSERT_TRUE(monitor->waitFor("LoadProductInfo", 5s));
  std::future<void> stop = std::async(std::launch::async, [&] { service.HandleStop(); });
  EXPECT_EQ(stop.wait_for(200ms), std::future_status::timeout);  // the worker has not ended
  auto released = Clock::now();
  monitor->release();
  stop.wait();
  EXPECT_LT(Clock::now() - released, 500ms);
  EXPECT_EQ(service.status().currentState, ServiceState::Stopped);
}

TEST(WatcherThreadProcTest, WithoutAWatcherReturnsAtOnce) {
  StopRequested = false;
  auto start = Clock::now();
  EXPECT_EQ(WatcherThreadProc(nullptr), 0u);
  EXPECT_LT(Clock::now() - start, 100ms);
}

}  // namespace
