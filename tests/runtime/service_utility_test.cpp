// StopAndDeleteService against a recording stand-in for systemctl, with its waits shortened.
#include "runtime/service_utility.h"

#include "runtime/default_log_file.h"
#include "runtime/logging_service.h"
#include "runtime/plx_log.h"
#include "tests/service/systemctl_stand_in.h"
#include "tests/support/file_log_service.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class StopAndDeleteServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configure(300ms);
    fs::create_directories(unitFile().parent_path());
    std::ofstream(unitFile()) << "[Service]\nType=notify\n";
    log_file_ = std::make_unique<DefaultLogFile>();  // the default service writes the sandbox's log
  }
  void TearDown() override { log_file_.reset(); }

  // The stop time-out is long enough for a loaded machine unless a test is about the time-out.
  void configure(std::chrono::milliseconds finalPause, const std::string& extra = "",
                 std::chrono::milliseconds stopTimeout = 20000ms) {
    sandbox_.writeSettings("service.systemctlRoot = /\nservice.systemctl = " + systemctl_.path() + "\n" +
                           "serviceUtility.stopTimeoutMs = " + std::to_string(stopTimeout.count()) + "\n"
                           "serviceUtility.minimumPollMs = 20\n"
                           "serviceUtility.maximumPollMs = 50\n"
                           "serviceUtility.finalPauseMs = " +
                           std::to_string(finalPause.count()) + "\n" + extra);
  }

  fs::path unitFile() const { return sandbox_.root() / "etc/systemd/system/ZSWService.service"; }
  std::string logPath() const { return sandbox_.temp() + "/zarvojq.log"; }

  // Runs the utility; returns its log lines' text and how long it took.
  std::chrono::milliseconds run(const std::string& name = "ZSWService") {
    testing::internal::CaptureStderr();
    auto start = Clock::now();
    StopAndDeleteService(name);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    log_ = testing::internal::GetCapturedStderr();
    std::ifstream file(logPath());
    std::stringstream text;
    text << file.rdbuf();
    std::string whole = text.str();
    log_ += whole.substr(std::min(logged_, whole.size()));
    logged_ = whole.size();
    return took;
  }

  bool logged(const std::string& line) const { return log_.find(line) != std::string::npos; }
  int timesLogged(const std::string& line) const {
    int count = 0;
    for (size_t at = log_.find(line); at != std::string::npos; at = log_.find(line, at + 1)) ++count;
    return count;
  }
  bool called(const std::string& call) const {
    std::vector<std::string> calls = systemctl_.calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  zjqtest::Sandbox sandbox_;
  zjqtest::SystemctlStandIn systemctl_{sandbox_.root() / "standin"};
  std::unique_ptr<DefaultLogFile> log_file_;
  std::string log_;         // the lines of the last run
  std::size_t logged_ = 0;  // how much of the log file earlier runs wrote
};

TEST_F(StopAndDeleteServiceTest, AStoppedServiceIsDeletedAndTheCallPausesAfterwards) {
  systemctl_.setStates({"inactive"});
  std::chrono::milliseconds took = run();
  EXPECT_TRUE(logged("Service is already stopped")) << log_;
  EXPECT_TRUE(logged("DeleteService Success\\n\r\n")) << log_;  // its newline escaped, then the line end
  EXPECT_FALSE(fs::exists(unitFile()));
  EXPECT_TRUE(called("--quiet disable ZSWService.service"));
  EXPECT_FALSE(called("stop --no-block ZSWService.service"));
  EXPECT_GE(took, 300ms);
}

TEST_F(StopAndDeleteServiceTest, AStopPendingServiceIsPolledUntilStoppedThenDeleted) {
  systemctl_.setStates({"deactivating", "deactivating", "inactive"});
  run();
  EXPECT_EQ(timesLogged("Service stop pending..."), 2) << log_;
  EXPECT_TRUE(logged("Service stopped successfully")) << log_;
  EXPECT_TRUE(logged("DeleteService Success\\n\r\n")) << log_;
  EXPECT_FALSE(called("stop --no-block ZSWService.service"));
  EXPECT_FALSE(fs::exists(unitFile()));
}

TEST_F(StopAndDeleteServiceTest, ARunningServiceIsStoppedThenDeleted) {
  // the first query, the two around the stop request, two polls
  systemctl_.setStates({"active", "active", "deactivating", "deactivating", "inactive"});
  run();
  EXPECT_TRUE(called("stop --no-block ZSWService.service"));
  EXPECT_TRUE(logged("Service stopped successfully\\n\r\n")) << log_;
  EXPECT_TRUE(logged("DeleteService Success\\n\r\n")) << log_;
  EXPECT_FALSE(fs::exists(unitFile()));
}

TEST_F(StopAndDeleteServiceTest, ActiveDependentsAreStoppedFirst) {
  systemctl_.setDependents("RequiredBy=helper.service\nRequisiteOf=\nBoundBy=\n");
  // main query, dependent active (look-up), dependent around its stop, dependent stopped, main stop
  systemctl_.setStates({"active", "active", "active", "deactivating", "inactive", "active", "inactive"});
  run();
  std::vector<std::string> calls = systemctl_.calls();
  auto dependentStop = std::find(calls.begin(), calls.end(), "stop --no-block helper.service");
  auto serviceStop = std::find(calls.begin(), calls.end(), "stop --no-block ZSWService.service");
  ASSERT_NE(dependentStop, calls.end());
  ASSERT_NE(serviceStop, calls.end());
  EXPECT_LT(dependentStop, serviceStop);
  EXPECT_FALSE(fs::exists(unitFile()));
}

TEST_F(StopAndDeleteServiceTest, AServiceThatDoesNotStopInTimeIsLeftInPlace) {
  struct Case {
    std::vector<std::string> states;
    const char* line;
  } cases[] = {
      {{"active"}, "Wait timed out\\n\r\n"},
      {{"deactivating"}, "Service stop timed out."},
  };
  configure(300ms, "", 400ms);
  for (const Case& c : cases) {
    systemctl_.setStates(c.states);
    std::chrono::milliseconds took = run();
    EXPECT_TRUE(logged(c.line)) << log_;
    EXPECT_FALSE(logged("DeleteService")) << log_;
    EXPECT_TRUE(fs::exists(unitFile()));
    EXPECT_FALSE(called("--quiet disable ZSWService.service"));
    EXPECT_GE(took, 400ms + 300ms);  // the time-out, then the final pause
    EXPECT_LT(took, 15000ms);
  }
}

TEST_F(StopAndDeleteServiceTest, AFailedQueryEndsTheCallWithoutDeleting) {
  systemctl_.setStates({"fail"});
  run();
  EXPECT_TRUE(logged("QueryServiceStatusEx failed (1061)")) << log_;
  EXPECT_TRUE(fs::exists(unitFile()));
}

TEST_F(StopAndDeleteServiceTest, AHangingSystemctlIsGivenUpAtItsDeadline) {
  std::string hanging = sandbox_.temp() + "/hanging-systemctl";
  std::ofstream(hanging) << "#!/bin/bash\nsleep 20\n";
  fs::permissions(hanging, fs::perms::owner_all);
  configure(300ms, "service.systemctl = " + hanging + "\nservice.systemctlTimeoutMs = 300\n");
  std::chrono::milliseconds took = run();
  EXPECT_TRUE(logged("QueryServiceStatusEx failed (1053)")) << log_;
  EXPECT_TRUE(fs::exists(unitFile()));
  EXPECT_LT(took, 10000ms);
}

TEST_F(StopAndDeleteServiceTest, ItsLoggingServiceOutlivesTheCallersReference) {
  std::string path = sandbox_.temp() + "/utility.log";
  _PLXLoggingService* service = zjqtest::fileLogService("utility-test", path);
  ASSERT_NE(service, nullptr);
  SetServiceUtilityLoggingService(service);
  plxRelease(service);  // the workflow that set it lets it go
  run();
  SetServiceUtilityLoggingService(nullptr);
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("Service is already stopped"), std::string::npos) << text.str();
}

TEST_F(StopAndDeleteServiceTest, AMissingServiceReturnsAtOnceWithoutThePause) {
  configure(2000ms);
  std::chrono::milliseconds took = run("NoSuchService");
  EXPECT_TRUE(logged("OpenService failed (1060)")) << log_;
  EXPECT_LT(took, 1000ms);
  EXPECT_TRUE(systemctl_.calls().empty());
}

TEST_F(StopAndDeleteServiceTest, AMissingSystemctlFailsToOpenTheManager) {
  configure(2000ms, "service.systemctl = " + sandbox_.temp() + "/no-systemctl\n");
  std::chrono::milliseconds took = run();
  EXPECT_TRUE(logged("OpenSCManager failed (2)")) << log_;
  EXPECT_LT(took, 1000ms);
  EXPECT_TRUE(fs::exists(unitFile()));
}

}  // namespace
