// ZJQInvokerUtility as a whole program: it always exits 0, and its semaphore wait is bounded while the
// same program under the monitor service's name waits for the holder.
#include "platform/sync/named_semaphore.h"
#include "program_run.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;

const std::string kInvoker = std::string(ZJQ_BUILD_DIR) + "/invoker/ZJQInvokerUtility";

class InvokerProgramTest : public ::testing::Test {
 protected:
  std::string output() const { return sandbox_.root().string() + "/program-output.txt"; }

  // What the programs wrote: their output and the account's log file, wherever the lines went.
  std::string everythingLogged() const {
    std::string text;
    for (const std::string& path : {output(), sandbox_.temp() + "/zarvojq.log"}) {
      std::ifstream file(path, std::ios::binary);
      text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return text;
  }

  std::unique_ptr<platform::NamedSemaphore> takeUpdaterSemaphore() {
    auto holder = platform::NamedSemaphore::createOrOpen("ZarvoJQUpdaterCFU", 1, 1);
    EXPECT_NE(nullptr, holder);
    if (holder) {
      EXPECT_EQ(platform::WaitResult::Signaled, holder->wait(0ms));
    }
    return holder;
  }

  zjqtest::Sandbox sandbox_;  // no client installed
};

TEST_F(InvokerProgramTest, WithoutAClientTheCheckReports259AndNothingIsInvoked) {
  zjqtest::ProgramRun run(kInvoker, {}, output());
  ASSERT_TRUE(run.started());
  EXPECT_EQ(std::optional<int>(0), run.waitForExit(60s));
  std::string logged = everythingLogged();
  EXPECT_NE(std::string::npos, logged.find("Client executable missing"));
  EXPECT_NE(std::string::npos, logged.find("ZarvoJQ_CFUCallbackFn returned error code 259"));
  EXPECT_EQ(std::string::npos, logged.find("inside invokeJQApplication"));
}

TEST_F(InvokerProgramTest, TheProgramEndsOnlyAfterItsWorkerGaveTheSemaphoreBack) {
  // Kept open here, the semaphore is never reset, so a count lost at the program's exit would show.
  sandbox_.writeSettings("invoker.callbackPollMs = 5\n");
  auto observer = platform::NamedSemaphore::createOrOpen("ZarvoJQUpdaterCFU", 1, 1);
  ASSERT_NE(nullptr, observer);
  for (int run = 0; run < 3; ++run) {
    zjqtest::ProgramRun program(kInvoker, {}, output());
    ASSERT_TRUE(program.started());
    ASSERT_EQ(std::optional<int>(0), program.waitForExit(60s));
    ASSERT_EQ(platform::WaitResult::Signaled, observer->wait(0ms)) << "run " << run;
    ASSERT_TRUE(observer->release(1));
  }
}

TEST_F(InvokerProgramTest, EveryCommandLineExitsZero) {
  const std::vector<std::vector<std::string>> commandLines = {
      {},
      {"-mode=scheduled"},
      {"--appID=A", "--appVersion=1", "--appProfileScope=s", "--appPath=/p", "--callerId=5"},
      {"a", "b"},
      {"scheduled"},
  };
  for (const auto& arguments : commandLines) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    zjqtest::ProgramRun run(kInvoker, arguments, output());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(std::optional<int>(0), run.waitForExit(60s));
  }
}

TEST_F(InvokerProgramTest, TheInvokerGoesOnWhenTheSemaphoreStaysTaken) {
  sandbox_.writeSettings("updater.semaphoreWaitMs = 300\nupdater.semaphoreExtraWaitMs = 300\n"
                         "invoker.callbackPollMs = 20\n");
  auto holder = takeUpdaterSemaphore();
  auto start = std::chrono::steady_clock::now();
  zjqtest::ProgramRun run(kInvoker, {}, output());
  ASSERT_TRUE(run.started());
  EXPECT_EQ(std::optional<int>(0), run.waitForExit(30s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "it did not wait for the holder first";
  // The check ran anyway once the waits were over, while the holder still kept its count.
  std::string logged = everythingLogged();
  size_t acquired = logged.find("Semaphore acquired");
  ASSERT_NE(std::string::npos, acquired) << logged;
  EXPECT_NE(std::string::npos, logged.find("Client executable missing", acquired)) << logged;
  EXPECT_NE(std::string::npos, logged.find("ZarvoJQ_CFUCallbackFn returned error code 259", acquired)) << logged;
}

TEST_F(InvokerProgramTest, UnderTheServiceNameTheWaitHasNoLimit) {
  sandbox_.writeSettings("updater.semaphoreWaitMs = 300\nupdater.semaphoreExtraWaitMs = 300\n"
                         "invoker.callbackPollMs = 20\n");
  std::filesystem::path service = sandbox_.root() / "bin" / "ZSWService";
  std::filesystem::create_directories(service.parent_path());
  std::filesystem::copy_file(kInvoker, service);
  auto holder = takeUpdaterSemaphore();
  zjqtest::ProgramRun run(service.string(), {}, output());
  ASSERT_TRUE(run.started());
  EXPECT_EQ(std::nullopt, run.waitForExit(2s)) << "the service's wait gave up";
  ASSERT_TRUE(holder->release(1));
  EXPECT_EQ(std::optional<int>(0), run.waitForExit(30s));
}

}  // namespace
