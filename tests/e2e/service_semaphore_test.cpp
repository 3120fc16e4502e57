// ZSWService and the updater semaphore "ZarvoJQUpdaterCFU" when its holders die or its program file is
// replaced: the service's next product launch still reaches its launcher. Each test lists a product
// name unique to the run and keeps the semaphore open itself, so no fresh start of the semaphore can
// hide a count that stays taken.
#include "platform/sync/named_semaphore.h"
#include "service_fixture.h"
#include "updater/semaphore_wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::NamedSemaphore;
using platform::WaitResult;
using zjqtest::eventually;
using zjqtest::ForkedChild;
using zjqtest::occurrences;
using zjqtest::SignalPipe;

// The table's "Sketchbook.exe" rows: prefixes 12 and 12.5.
constexpr char kListedProduct[] = "Sketchbook.exe";
constexpr char kProductVersion[] = "12.1.0.0";

class ServiceSemaphoreTest : public zjqtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    service_ = serviceCopyListing({kListedProduct});
    product_ = uniqueName(kListedProduct);
    opener_ = NamedSemaphore::createOrOpen(kUpdaterSemaphoreName, 1, 1);
    ASSERT_TRUE(opener_);
    useSettings("");
  }

  // The fixture's settings, a worker loop that sees a stop at once, and `extra`.
  void useSettings(const std::string& extra) { writeSettings("service.stopFlagPollMs = 10\n" + extra); }

  // The launcher runs recorded once `count` have come (the launcher records its run after it started), or
  // within 30 s.
  std::size_t awaitLauncherRuns(std::size_t count) const {
    eventually([&] { return launcherRuns() >= count; }, 30s);
    return launcherRuns();
  }
  bool logHas(const std::string& line, std::size_t times = 1) const { return occurrences(log(), line) >= times; }
  bool awaitLog(const std::string& line, std::size_t times = 1, std::chrono::milliseconds limit = 30s) const {
    return eventually([&] { return logHas(line, times); }, limit);
  }

  // Replaces the client executable with a FIFO: a check that opens it waits there, holding the semaphore.
  void blockClientReads() {
    fs::rename(clientExecutable(), clientExecutable() + ".real");
    ASSERT_EQ(0, mkfifo(clientExecutable().c_str(), 0644));
  }
  // Puts the client back; a check that waits in the FIFO goes on (and finds no signed client there).
  void restoreClient() {
    int fd = open(clientExecutable().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // fails without a reader
    fs::rename(clientExecutable() + ".real", clientExecutable());
    if (fd >= 0) close(fd);
  }
  std::string clientExecutable() const { return clientFolder() + "/ZarvoJQClient.exe"; }

  // The service with `settings`, its check of a product launch waiting in the FIFO, holding the semaphore.
  std::unique_ptr<ForkedChild> startServiceWithABlockedCheck(const std::string& settings) {
    useSettings(settings);
    blockClientReads();
    auto service = startMonitoringService(service_);
    runningProducts_.push_back(startProductAsNobody(product_, kProductVersion));
    EXPECT_TRUE(awaitLog("Client sanitization started")) << log();
    return service;
  }

  std::string service_;
  std::string product_;
  std::unique_ptr<NamedSemaphore> opener_;  // keeps the semaphore open throughout
  std::vector<std::unique_ptr<ForkedChild>> runningProducts_;
};

TEST_F(ServiceSemaphoreTest, AHolderKilledWhileTheServiceWaitsLeavesTheServiceItsLaunches) {
  SignalPipe holding;
  ForkedChild holder([&holding] {
    auto semaphore = NamedSemaphore::createOrOpen(kUpdaterSemaphoreName, 1, 1);
    if (!semaphore || semaphore->wait(0ms) != WaitResult::Signaled) return 1;
    holding.send('h');
    pause();
    return 0;
  });
  ASSERT_EQ(holding.receive(10s), 'h');
  auto service = startMonitoringService(service_);

  auto first = startProductAsNobody(product_, kProductVersion);
  ASSERT_TRUE(awaitLog("Trying to acquire the semaphore")) << log();
  EXPECT_FALSE(logHas("Semaphore acquired")) << "the service's check ran while the holder held the semaphore";
  holder.killWith(SIGKILL);
  EXPECT_EQ(128 + SIGKILL, holder.wait());
  ASSERT_TRUE(awaitLog("JQ Client Lauch Ended")) << log();
  EXPECT_EQ(1u, awaitLauncherRuns(1));

  auto second = startProductAsNobody(product_, kProductVersion);
  ASSERT_TRUE(awaitLog("JQ Client Lauch Ended", 2)) << log();
  EXPECT_EQ(2u, awaitLauncherRuns(2));
  stopService(*service);
}

TEST_F(ServiceSemaphoreTest, AStopWaitsForARunningCheckToEnd) {
  auto service = startServiceWithABlockedCheck("updater.workerExitWaitMs = 60000\n");
  ASSERT_FALSE(HasFailure());
  service->killWith(SIGTERM);
  // While the check runs the stop stays pending.
  std::vector<std::string> meanwhile = notify_.receiveThrough("STATUS=Stopped", 1500ms);
  ASSERT_FALSE(meanwhile.empty());
  EXPECT_TRUE(meanwhile.front().starts_with("STOPPING=1")) << meanwhile.front();
  EXPECT_FALSE(meanwhile.back().starts_with("STATUS=Stopped")) << "stopped while the check ran";
  EXPECT_EQ(-1, service->wait(0ms)) << "the service ended while its check ran";
  EXPECT_FALSE(logHas("Semaphore signalled"));

  restoreClient();
  std::vector<std::string> stopped = notificationsThrough("STATUS=Stopped");
  ASSERT_FALSE(stopped.empty());
  EXPECT_EQ("STATUS=Stopped, exit code 0", stopped.back());
  // The stop waits for the check's sequence, which ends with the check's answer; the worker gives the
  // semaphore back just after it, and a count the ended process still held comes back to the next waiter.
  EXPECT_TRUE(logHas("Thread CFU CheckCFU ...")) << "stopped before the check answered\n" << log();
  EXPECT_EQ(0, service->wait(10s));
  EXPECT_EQ(WaitResult::Signaled, opener_->wait(0ms));
}

TEST_F(ServiceSemaphoreTest, AServiceStoppedDuringACheckLeavesTheNextServiceItsCheck) {
  auto stopped = startServiceWithABlockedCheck("updater.workerExitWaitMs = 300\n");
  ASSERT_FALSE(HasFailure());
  Clock::time_point stopAt = Clock::now();
  stopService(*stopped);  // ends with the check still holding the semaphore
  EXPECT_GE(Clock::now() - stopAt, 300ms) << "the stop did not wait for the running check";
  EXPECT_FALSE(logHas("Semaphore signalled"));
  restoreClient();

  auto next = startMonitoringService(service_);
  auto second = startProductAsNobody(product_, kProductVersion);
  ASSERT_TRUE(awaitLog("JQ Client Lauch Ended")) << log();
  EXPECT_EQ(1u, awaitLauncherRuns(1));
  stopService(*next);
}

TEST_F(ServiceSemaphoreTest, TheServiceWaitsWithoutLimitAfterItsProgramFileIsReplaced) {
  useSettings("updater.semaphoreWaitMs = 200\nupdater.semaphoreExtraWaitMs = 200\n");
  ASSERT_EQ(WaitResult::Signaled, opener_->wait(0ms));
  auto service = startMonitoringService(service_);
  // As an install does: a new file under the program's name; the running one reads "... (deleted)".
  fs::copy_file(service_, service_ + ".new");
  fs::rename(service_ + ".new", service_);
  std::string running = fs::read_symlink("/proc/" + std::to_string(service->pid()) + "/exe");
  ASSERT_TRUE(running.ends_with(" (deleted)")) << running;

  auto product = startProductAsNobody(product_, kProductVersion);
  ASSERT_TRUE(awaitLog("Trying to acquire the semaphore")) << log();
  // The bounded rule would have given a count back and gone on after 400 ms.
  EXPECT_FALSE(eventually([&] { return logHas("Semaphore acquired"); }, 2s)) << log();
  EXPECT_EQ(0u, launcherRuns());
  ASSERT_TRUE(opener_->release());
  ASSERT_TRUE(awaitLog("JQ Client Lauch Ended")) << log();
  EXPECT_EQ(1u, awaitLauncherRuns(1));
  stopService(*service);
}

}  // namespace
