// The workflow base: the updater semaphore shared by all workflow objects and the per-program wait rule.
#include "check_recorder.h"
#include "platform/sync/named_semaphore.h"
#include "tests/support/sandbox.h"
#include "updater/cfu_impl.h"
#include "updater/semaphore_wait.h"
#include "updater/updater_factory.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zjqtest::CheckRecorder;

class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override { CheckRecorder::instance().reset(); }
  void TearDown() override {
    CheckRecorder::instance().releaseHeld();
    EXPECT_TRUE(zjqtest::checkWorkersIdle());
  }

  std::shared_ptr<ZarvoJQUpdaterCFUImpl> startCheck() {
    UpdaterRequest request{9, "WorkflowTest", "1.0", nullptr, nullptr, nullptr};
    auto check = std::make_shared<ZarvoJQUpdaterCFUImpl>(&request, CheckRecorder::callback);
    EXPECT_EQ(UpdaterStatus_WaitForCallback, check->performWF());
    return check;
  }

  std::unique_ptr<platform::NamedSemaphore> takeUpdaterSemaphore() {
    auto holder = platform::NamedSemaphore::createOrOpen(kUpdaterSemaphoreName, 1, 1);
    EXPECT_NE(nullptr, holder);
    if (holder) {
      EXPECT_EQ(platform::WaitResult::Signaled, holder->wait(0ms));
    }
    return holder;
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(WorkflowTest, OnlyTheMonitorServiceWaitsWithoutLimit) {
  EXPECT_TRUE(semaphoreWaitRuleFor("ZSWService").unlimited);
  SemaphoreWaitRule invoker = semaphoreWaitRuleFor("ZJQInvokerUtility");
  EXPECT_FALSE(invoker.unlimited);
  EXPECT_EQ(70000ms, invoker.firstWait);
  EXPECT_EQ(10000ms, invoker.extraWait);
  EXPECT_FALSE(semaphoreWaitRuleFor("ZSWService.bin").unlimited);
  EXPECT_FALSE(semaphoreWaitRuleFor("").unlimited);

  sandbox_.writeSettings("updater.semaphoreWaitMs = 1500\nupdater.semaphoreExtraWaitMs = 250\n");
  SemaphoreWaitRule shortened = semaphoreWaitRuleFor("outside-caller");
  EXPECT_EQ(1500ms, shortened.firstWait);
  EXPECT_EQ(250ms, shortened.extraWait);
  EXPECT_TRUE(semaphoreWaitRuleFor("ZSWService").unlimited);
  EXPECT_FALSE(semaphoreWaitRuleOfThisProgram().unlimited);
}

TEST_F(WorkflowTest, TheProgramNameOutlivesAReplacedProgramFile) {
  struct Case {
    std::string_view programPath;
    std::string_view fileName;
  } cases[] = {
      {"/opt/Zarvo/ZSWService", "ZSWService"},
      {"/opt/Zarvo/ZSWService (deleted)", "ZSWService"},  // the file was replaced while it ran
      {"/opt/Zarvo/ZJQInvokerUtility (deleted)", "ZJQInvokerUtility"},
      {"/opt/Zarvo (deleted)/ZSWService.bin", "ZSWService.bin"},
      {"ZSWService", "ZSWService"},
  };
  for (const Case& c : cases) EXPECT_EQ(programFileNameOf(c.programPath), c.fileName) << c.programPath;
}

TEST_F(WorkflowTest, BoundedRuleGivesOneCountBackAfterTheFirstWaitAndGoesOn) {
  sandbox_.writeSettings("updater.semaphoreWaitMs = 400\nupdater.semaphoreExtraWaitMs = 300\n");
  auto holder = takeUpdaterSemaphore();
  Clock::time_point start = Clock::now();
  auto check = startCheck();
  // The holder never gives its count back, yet the check runs once the first wait has passed.
  EXPECT_EQ(std::vector<std::int32_t>{UpdaterStatus_JQClientMissing}, CheckRecorder::instance().waitFor(1, 10s));
  auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 400ms);
  EXPECT_LT(elapsed, 5s);
}

TEST_F(WorkflowTest, BoundedRuleTakesTheCountAsSoonAsTheHolderReleases) {
  sandbox_.writeSettings("updater.semaphoreWaitMs = 30000\n");
  auto holder = takeUpdaterSemaphore();
  auto check = startCheck();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(CheckRecorder::instance().statuses().empty());
  Clock::time_point released = Clock::now();
  ASSERT_TRUE(holder->release(1));
  EXPECT_EQ(1u, CheckRecorder::instance().waitFor(1, 10s).size());
  EXPECT_LT(Clock::now() - released, 5s);
}

TEST_F(WorkflowTest, TwoWorkflowObjectsShareOneSemaphore) {
  sandbox_.writeSettings("updater.semaphoreWaitMs = 60000\n");
  CheckRecorder::instance().holdCallbacks();
  auto first = startCheck();
  ASSERT_EQ(1u, CheckRecorder::instance().waitFor(1).size());  // its callback now holds the semaphore
  auto second = startCheck();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(1u, CheckRecorder::instance().statuses().size()) << "the second check ran while the first held it";
  CheckRecorder::instance().releaseHeld();
  EXPECT_EQ(2u, CheckRecorder::instance().waitFor(2).size());
}

TEST_F(WorkflowTest, AWorkerThatCannotStartAnswers256AndNeverCallsBack) {
  UpdaterRequest request{9, "WorkflowTest", "1.0", nullptr, nullptr, nullptr};
  auto check = std::make_shared<ZarvoJQUpdaterCFUImpl>(&request, CheckRecorder::callback,
                                                       [](std::function<void()>) { return false; });
  EXPECT_EQ(UpdaterStatus_ObjectCreationFailed, check->performWF());
  EXPECT_TRUE(CheckWorkers::instance().waitUntilIdle(0ms));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(CheckRecorder::instance().statuses().empty());
}

TEST_F(WorkflowTest, ACheckWithoutRequestStartsNothing) {
  auto check = ZarvoJQUpdaterFactory::create(ZarvoJQUpdaterFactory::CheckForUpdate, nullptr,
                                             CheckRecorder::callback);
  ASSERT_NE(nullptr, check);
  EXPECT_EQ(UpdaterStatus_InputParamError, check->performWF());
  EXPECT_TRUE(CheckWorkers::instance().waitUntilIdle(0ms));
  EXPECT_EQ(nullptr, ZarvoJQUpdaterFactory::create(4, nullptr, nullptr));
}

}  // namespace
