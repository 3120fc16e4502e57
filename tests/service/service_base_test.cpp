// CServiceBase's start and control handling, in process: the status record and the event-log entries.
#include "service/service_base.h"

#include "platform/base/win_error.h"
#include "tests/service/datagram_socket.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using platform::ServiceState;

namespace {

enum class Failure { None, ErrorCode, OtherException };

class RecordingService : public CServiceBase {
 public:
  RecordingService() : CServiceBase("ZSWService") {}

  using CServiceBase::WriteEventLog;

  Failure startFailure = Failure::None;
  Failure stopFailure = Failure::None;
  std::vector<std::string> calls;
  platform::ServiceStatus statusInStart, statusInStop;

 protected:
  void OnStart(int, char**) override {
    calls.push_back("OnStart");
    statusInStart = status();
    fail(startFailure, 1234);
  }
  void OnStop() override {
    calls.push_back("OnStop");
    statusInStop = status();
    fail(stopFailure, platform::kErrorAccessDenied);
  }
  void OnShutdown() override { calls.push_back("OnShutdown"); }

 private:
  static void fail(Failure failure, platform::Win32Error code) {
    if (failure == Failure::ErrorCode) throw code;
    if (failure == Failure::OtherException) throw std::runtime_error("broken");
  }
};

class ServiceBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(journal_.bound());
    sandbox_.writeSettings("service.journalSocket = " + journal_.path() + "\n");
    ServiceInstance = &service_;
  }
  void TearDown() override { ServiceInstance = nullptr; }

  std::vector<std::string> entryMessages() {
    std::vector<std::string> messages;
    while (std::optional<std::string> datagram = journal_.receive(100ms))
      messages.push_back(zjqtest::journalFields(*datagram)["MESSAGE"]);
    return messages;
  }

  zjqtest::Sandbox sandbox_;
  zjqtest::DatagramSocket journal_{(sandbox_.root() / "journal.sock").string()};
  RecordingService service_;
};

TEST_F(ServiceBaseTest, StartReportsPendingWithTheNextCheckpointThenRunning) {
  std::uint32_t next = CheckpointCounter;
  service_.Start(0, nullptr);
  EXPECT_EQ(service_.statusInStart.currentState, ServiceState::StartPending);
  EXPECT_EQ(service_.statusInStart.checkPoint, next);
  EXPECT_EQ(service_.statusInStart.controlsAccepted, 5u);
  EXPECT_EQ(service_.status().currentState, ServiceState::Running);
  EXPECT_EQ(service_.status().checkPoint, 0u);

  CServiceBase::ServiceCtrlHandler(platform::kServiceControlStop);
  EXPECT_EQ(service_.statusInStop.currentState, ServiceState::StopPending);
  EXPECT_EQ(service_.statusInStop.checkPoint, next + 1);  // the counter is never reset
  EXPECT_EQ(service_.status().currentState, ServiceState::Stopped);
  EXPECT_EQ(service_.status().win32ExitCode, 0u);
}

TEST_F(ServiceBaseTest, StartFailuresEndStoppedWithTheirEntry) {
  struct Case {
    Failure failure;
    std::uint32_t exitCode;
    const char* entry;
  } cases[] = {
      {Failure::ErrorCode, 1234, "Service Start failed w/err 0x000004d2"},
      {Failure::OtherException, 0, "Service failed to start."},
  };
  for (const Case& c : cases) {
    service_.startFailure = c.failure;
    service_.Start(0, nullptr);
    EXPECT_EQ(service_.status().currentState, ServiceState::Stopped);
    EXPECT_EQ(service_.status().win32ExitCode, c.exitCode);
    EXPECT_EQ(entryMessages(), std::vector<std::string>{c.entry});
  }
}

TEST_F(ServiceBaseTest, StopFailuresReportTheStateBeforeTheStopAgain) {
  service_.Start(0, nullptr);
  struct Case {
    Failure failure;
    const char* entry;
  } cases[] = {
      {Failure::ErrorCode, "Service Stop failed w/err 0x00000005"},
      {Failure::OtherException, "Service failed to stop."},
  };
  for (const Case& c : cases) {
    service_.stopFailure = c.failure;
    CServiceBase::ServiceCtrlHandler(platform::kServiceControlStop);
    EXPECT_EQ(service_.status().currentState, ServiceState::Running);
    EXPECT_EQ(entryMessages(), std::vector<std::string>{c.entry});
  }
}

TEST_F(ServiceBaseTest, ShutdownReportsStoppedWithoutTheStopOperation) {
  service_.Start(0, nullptr);
  CServiceBase::ServiceCtrlHandler(platform::kServiceControlShutdown);
  EXPECT_EQ(service_.calls, (std::vector<std::string>{"OnStart", "OnShutdown"}));
  EXPECT_EQ(service_.status().currentState, ServiceState::Stopped);
}

TEST_F(ServiceBaseTest, InterrogateAndUnknownControlsChangeNothing) {
  service_.Start(0, nullptr);
  std::uint32_t next = CheckpointCounter;
  for (std::uint32_t control : {platform::kServiceControlInterrogate, 0u, 6u, 128u, 0xffffffffu})
    CServiceBase::ServiceCtrlHandler(control);
  EXPECT_EQ(service_.calls, std::vector<std::string>{"OnStart"});
  EXPECT_EQ(service_.status().currentState, ServiceState::Running);
  EXPECT_EQ(CheckpointCounter, next);
}

TEST_F(ServiceBaseTest, ErrorEntriesCarryTheErrorPriority) {
  service_.startFailure = Failure::ErrorCode;
  service_.Start(0, nullptr);
  std::optional<std::string> datagram = journal_.receive(1s);
  ASSERT_TRUE(datagram);
  std::map<std::string, std::string> fields = zjqtest::journalFields(*datagram);
  EXPECT_EQ(fields["PRIORITY"], "3");
  EXPECT_EQ(fields["SYSLOG_IDENTIFIER"], "ZSWService");
}

TEST_F(ServiceBaseTest, AMessageWithALineBreakTravelsInTheSizedForm) {
  service_.WriteEventLog("two\nlines", platform::EventLogType::Warning);
  std::optional<std::string> datagram = journal_.receive(1s);
  ASSERT_TRUE(datagram);
  std::string sized = std::string("MESSAGE\n") + '\x09' + std::string(7, '\0') + "two\nlines\n";
  EXPECT_NE(datagram->find(sized), std::string::npos);
  EXPECT_EQ(zjqtest::journalFields(*datagram)["PRIORITY"], "4");
}

}  // namespace
