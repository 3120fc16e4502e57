// ZSWService's worker in process, with a launch monitor of the test plugged in and the worker's lines
// in a log of the test.
#include "service/zsw_service.h"

#include "runtime/logging_service.h"
#include "runtime/plx_log.h"
#include "runtime/plx_object.h"
#include "service/launch_monitor_interface.h"
#include "service/service_log.h"
#include "tests/support/file_log_service.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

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

// The threads of this process that are blocked in clock_nanosleep (the worker's loop between two
// tests of the stop flag), by thread id.
std::set<std::string> sleepingThreads() {
  std::set<std::string> sleeping;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream syscall(task.path() / "syscall");
    long number = -1;
    if (syscall >> number && number == SYS_clock_nanosleep) sleeping.insert(task.path().filename());
  }
  return sleeping;
}

// Waits until a thread that is not in `before` sleeps in clock_nanosleep.
bool waitForANewSleepingThread(const std::set<std::string>& before, std::chrono::milliseconds limit) {
  for (auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::yield()) {
    std::set<std::string> now = sleepingThreads();
    if (std::any_of(now.begin(), now.end(), [&](const std::string& tid) { return !before.contains(tid); }))
      return true;
  }
  return false;
}

class ZSWServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeSettings("");
    logPath_ = sandbox_.temp() + "/service.log";
    log_ = zjqtest::fileLogService("ZSWServiceTest", logPath_);
    ASSERT_NE(log_, nullptr);
    ServiceLogger = log_;
  }

  // Whatever a test left behind, the worker ends before the service object and the monitor go.
  void TearDown() override {
    if (monitor_) monitor_->release();
    if (service_ && service_->status().currentState != ServiceState::Stopped) service_->HandleStop();
    service_.reset();
    InstallLaunchMonitor(nullptr);
    ServiceLogger = nullptr;
    if (log_) plxRelease(log_);
  }

  // Event-log entries go nowhere: the journal socket is a path without a socket.
  void writeSettings(const std::string& extra) {
    sandbox_.writeSettings("service.journalSocket = " + sandbox_.temp() + "/none.sock\n" + extra);
  }

  RecordingMonitor* install(std::unique_ptr<RecordingMonitor> monitor) {
    monitor_ = monitor.get();
    InstallLaunchMonitor(std::move(monitor));
    return monitor_;
  }

  ZSWService& startService() {
    service_.emplace();
    service_->Start(0, nullptr);
    return *service_;
  }

  // Runs the stop control and returns how long it took.
  static std::chrono::milliseconds timedStop(ZSWService& service) {
    auto start = Clock::now();
    service.HandleStop();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }

  bool logged(const std::string& text) const {
    std::ifstream in(logPath_, std::ios::binary);
    std::string log(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    return log.find(text) != std::string::npos;
  }
  bool waitForLogLine(const std::string& text, std::chrono::milliseconds limit) const {
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for(5ms))
      if (logged(text)) return true;
    return logged(text);
  }

  zjqtest::Sandbox sandbox_;
  std::string logPath_;
  _PLXLoggingService* log_ = nullptr;
  RecordingMonitor* monitor_ = nullptr;  // owned by the installed-monitor slot
  std::optional<ZSWService> service_;
};

TEST_F(ZSWServiceTest, WithoutAProductTableTheServiceRunsAndAStopCompletesAtOnce) {
  ZSWService& service = startService();
  EXPECT_EQ(service.status().currentState, ServiceState::Running);
  ASSERT_TRUE(waitForLogLine("Failed to initialize the directory watcher", 5s));
  EXPECT_EQ(service.status().currentState, ServiceState::Running) << "the worker gave up, the service runs on";
  EXPECT_LT(timedStop(service), 500ms);
  EXPECT_EQ(service.status().currentState, ServiceState::Stopped);
  EXPECT_TRUE(StopRequested);
}

TEST_F(ZSWServiceTest, AnEmptyTableStillStartsTheMonitorAndEndsTheWorker) {
  RecordingMonitor* monitor = install(std::make_unique<RecordingMonitor>(0));
  ZSWService& service = startService();
  ASSERT_TRUE(monitor->waitFor("StartProductLaunchMonitor", 5s));
  EXPECT_LT(timedStop(service), 500ms);
  EXPECT_EQ(monitor->calls(),
            (std::vector<std::string>{"ClearCheckDone", "LoadProductInfo", "StartProductLaunchMonitor"}));
}

TEST_F(ZSWServiceTest, AStopDuringTheLoopsSleepWaitsUntilTheLoopHasEnded) {
  writeSettings("service.stopFlagPollMs = 1000\n");
  RecordingMonitor* monitor = install(std::make_unique<RecordingMonitor>(3));
  std::set<std::string> sleepingBefore = sleepingThreads();
  ZSWService& service = startService();
  ASSERT_TRUE(monitor->waitFor("StartProductLaunchMonitor", 5s));
  ASSERT_TRUE(waitForANewSleepingThread(sleepingBefore, 5s)) << "the loop never went to sleep";
  std::chrono::milliseconds took = timedStop(service);
  EXPECT_TRUE(logged("Exiting the directory watcher loop")) << "the stop returned before the loop ended";
  EXPECT_LT(took, 2000ms) << "the loop tests the flag once per second";
  EXPECT_EQ(service.status().currentState, ServiceState::Stopped);
}

TEST_F(ZSWServiceTest, AStopDuringSetUpCompletesRightAfterIt) {
  RecordingMonitor* monitor = install(std::make_unique<RecordingMonitor>(3, /*held=*/true));
  ZSWService& service = startService();  // default one-second loop: a sleep before the first test would show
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
