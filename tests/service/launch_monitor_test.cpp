#include "service/launch_monitor.h"

#include "platform/events/wql_query.h"
#include "runtime/default_log_file.h"
#include "tests/service/child_process.h"
#include "tests/support/log_lines.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;

constexpr char kStart[] = "Select * From Win32_ProcessStartTrace Where ";

struct QueryCase {
  ProductExeList exeList;
  std::string clauses;  // what follows the fixed beginning
  bool acceptedByTheLayer;
};

TEST(ProcessStartQueryTest, OneClausePerRunOfEqualNeighbours) {
  const QueryCase cases[] = {
      {{"a.exe"}, R"(processName="a.exe")", true},
      {{"a.exe", "a.exe", "b.exe"}, R"(processName="a.exe" OR processName="b.exe")", true},
      {{"a.exe", "b.exe", "a.exe"}, R"(processName="a.exe" OR processName="b.exe" OR processName="a.exe")", true},
      {{"a.exe", "A.exe"}, R"(processName="a.exe" OR processName="A.exe")", true},
      {{"a.exe", "", "b.exe"}, R"(processName="a.exe" OR processName="" OR processName="b.exe")", true},
      {{}, "", false},
      {{"", "b.exe"}, R"( OR processName="b.exe")", false},
      {{"", ""}, "", false},
      {{R"(say"hi.exe)"}, R"(processName="say"hi.exe")", false},
  };
  for (const QueryCase& c : cases) {
    std::string query = BuildProcessStartQuery(c.exeList);
    EXPECT_EQ(query, kStart + c.clauses);
    EXPECT_EQ(platform::parseProcessStartQuery(query).has_value(), c.acceptedByTheLayer) << query;
  }
}

TEST(EventSinkTest, EachCallRunsTheCallbackOnceWhateverItCarries) {
  int calls = 0;
  EventSink sink([&] { ++calls; });
  std::vector<platform::ProcessStartEvent> events(3);
  EXPECT_EQ(sink.Indicate(events), platform::kSOk);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sink.Indicate({}), platform::kSOk);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(sink.SetStatus(platform::kWbemFailed, "a report"), platform::kSOk);
  EXPECT_EQ(calls, 2);
}

// What the subscription reports (starts it may have missed) goes to the log.
TEST(EventSinkTest, StatusReportsAreLogged) {
  zjqtest::Sandbox sandbox;
  {
    DefaultLogFile log;
    EventSink sink(nullptr);
    sink.SetStatus(platform::kWbemQueueOverflow, "the queue is full");
  }
  std::ifstream in(sandbox.temp() + "/zarvojq.log");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("| ZJQDirectoryWatcher | "), std::string::npos) << text;
  EXPECT_NE(text.find("Process start monitoring: the queue is full (-2147217280)"), std::string::npos) << text;
}

constexpr char kValidQuery[] = R"(Select * From Win32_ProcessStartTrace Where processName="zjq-none.exe")";

TEST(RegisterProcessStartQueryTest, EveryFailedStepLeavesNoSubscription) {
  zjqtest::Sandbox sandbox;
  DefaultLogFile log;
  zjqtest::LogTail logged(sandbox.temp() + "/zarvojq.log");
  auto messages = [&] { return zjqtest::messagesOf(logged.newLines(), "ZJQDirectoryWatcher", "[INFO]"); };
  using platform::WbemStep;
  // The results print in decimal, also after "0x"; the texts keep their spelling.
  const struct {
    WbemStep step;
    const char* line;
  } steps[] = {
      {WbemStep::kCreateLocator, "Failed to create IWbemLocator object = -2147217407"},
      {WbemStep::kConnectServer, "Could not connect = 0x-2147217407"},
      {WbemStep::kSetProxyBlanket, "Coult not set proxy blanket = 0x-2147217407"},
      {WbemStep::kExecNotificationQuery, "ExecNotificationQueryAsync failed = -2147217407"},
  };
  for (const auto& [step, line] : steps) {
    platform::setWbemFailureForTests(step, platform::kWbemFailed);
    std::unique_ptr<ProcessStartRegistration> registration = RegisterProcessStartQuery(kValidQuery, [] {});
    platform::setWbemFailureForTests(step, platform::kSOk);
    EXPECT_FALSE(registration) << line;
    EXPECT_EQ(messages(), std::vector<std::string>{line});
  }
  EXPECT_FALSE(RegisterProcessStartQuery(kStart, [] {}));  // refused by the query check
  EXPECT_EQ(messages(), std::vector<std::string>{"ExecNotificationQueryAsync failed = -2147217385"});

  std::unique_ptr<ProcessStartRegistration> registration = RegisterProcessStartQuery(kValidQuery, [] {});
  ASSERT_TRUE(registration);
  EXPECT_TRUE(registration->services);
  EXPECT_TRUE(registration->subscription);
  EXPECT_EQ(messages(), std::vector<std::string>{"Process Creation Monitoring enabled..."});
}

// A product table naming copies of sleep, started under those names.
class LaunchMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.writeSettings("monitor.pollIntervalMs = 50\n");
    std::filesystem::create_directories(sandbox_.root() / "bin");
    std::string suffix = "-" + std::to_string(getpid()) + ".exe";
    listed_ = sandbox_.root() / "bin" / ("zjq-product" + suffix);
    unlisted_ = sandbox_.root() / "bin" / ("zjq-other" + suffix);
    std::filesystem::copy_file("/bin/sleep", listed_);
    std::filesystem::copy_file("/bin/sleep", unlisted_);
    std::string name = listed_.filename().string();
    resource_ = "<ProductInfo><leid exe=\"" + name + "\" version=\"1\">ID-1</leid><leid exe=\"" + name +
                "\" version=\"2\"></leid><leid exe=\"" + name + "\" version=\"3\">ID-3</leid></ProductInfo>";
  }

  // Waits until `count` reaches at least `expected`, then a little more so that extra calls show.
  static bool settlesAt(const std::atomic<int>& count, int expected) {
    for (int i = 0; i < 500 && count < expected; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(400ms);
    return count == expected;
  }

  zjqtest::Sandbox sandbox_;
  std::filesystem::path listed_, unlisted_;
  std::string resource_;
};

TEST_F(LaunchMonitorTest, ListedLaunchRunsTheCallbackOnce) {
  std::atomic<int> launches {0};
  MonitorCopy copy;
  auto registration = StartLaunchMonitoring(resource_, copy, [&] { ++launches; });
  ASSERT_TRUE(registration);
  EXPECT_EQ(copy.table.size(), 2u);
  EXPECT_EQ(copy.exeList.size(), 3u);

  zjqtest::ChildProcess other({unlisted_.string(), "30"}, {});
  EXPECT_TRUE(settlesAt(launches, 0));
  zjqtest::ChildProcess product({listed_.string(), "30"}, {});
  EXPECT_TRUE(settlesAt(launches, 1));
}

TEST_F(LaunchMonitorTest, NoTextOrNoRowsRegistersNothing) {
  MonitorCopy copy;
  copy.exeList.push_back("stale.exe");
  EXPECT_FALSE(StartLaunchMonitoring("", copy, [] {}));
  EXPECT_TRUE(copy.exeList.empty());
  // Text without a row gives an empty list, whose query the subscription refuses.
  EXPECT_FALSE(StartLaunchMonitoring("<ProductInfo/>", copy, [] {}));
  EXPECT_FALSE(StartLaunchMonitoring("not XML", copy, [] {}));
  EXPECT_TRUE(copy.table.empty());
}

TEST_F(LaunchMonitorTest, ServiceMonitorKeepsTheProcessCopyAndStartsOnce) {
  std::atomic<int> launches {0};
  std::atomic<int> clears {0};
  ProductLaunchMonitor monitor([&] { ++launches; }, [&] { ++clears; }, resource_);
  monitor.ClearCheckDone();
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(monitor.LoadProductInfo(), 2u);
  EXPECT_FALSE(monitor.Monitoring());

  monitor.StartProductLaunchMonitor();
  ASSERT_TRUE(monitor.Monitoring());
  EXPECT_EQ(MonitorProductTable().size(), 2u);
  EXPECT_EQ(MonitorExeList().size(), 3u);
  monitor.StartProductLaunchMonitor();  // a second start neither loads nor subscribes again
  EXPECT_EQ(MonitorExeList().size(), 3u);

  zjqtest::ChildProcess product({listed_.string(), "30"}, {});
  EXPECT_TRUE(settlesAt(launches, 1));
}

TEST(ProductLaunchMonitorTest, CompiledTableAllowsTheWorkerToRun) {
  ProductLaunchMonitor monitor([] {}, [] {});
  EXPECT_GT(monitor.LoadProductInfo(), 0u);
}

}  // namespace
