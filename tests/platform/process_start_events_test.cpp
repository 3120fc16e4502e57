#include "platform/events/proc_connector.h"
#include "platform/events/process_start_events.h"
#include "platform/events/wbem_services.h"
#include "platform/events/wql_query.h"

#include "platform/base/win_error.h"
#include "tests/platform/started_process.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using platform::HResult;
using platform::ProcessStartEvent;

// ---- the query subset --------------------------------------------------------------------------

struct AcceptedQuery {
  const char* query;
  std::set<std::string> foldedNames;
};

TEST(WqlQueryTest, AcceptsTheProcessStartSubset) {
  const AcceptedQuery cases[] = {
      {R"(Select * From Win32_ProcessStartTrace Where processName="a.exe")", {"a.exe"}},
      {R"(Select * From Win32_ProcessStartTrace Where processName="A.exe" OR processName="b.EXE")",
       {"a.exe", "b.exe"}},
      {R"(  select*from win32_processstarttrace where PROCESSNAME = 'Spaced Name.exe' or processname="")",
       {"spaced name.exe", ""}},
      {"SELECT * FROM Win32_ProcessStartTrace\nWHERE processName=\"x.exe\"", {"x.exe"}},
  };
  for (const AcceptedQuery& c : cases) {
    std::optional<platform::ProcessNameFilter> filter = platform::parseProcessStartQuery(c.query);
    ASSERT_TRUE(filter) << c.query;
    EXPECT_EQ(filter->foldedNames(), c.foldedNames) << c.query;
  }
}

TEST(WqlQueryTest, RefusesEverythingElse) {
  const char* cases[] = {
      "",
      "Select * From Win32_ProcessStartTrace Where ",
      R"(Select * From Win32_ProcessStartTrace Where  OR processName="a.exe")",
      R"(Select * From Win32_ProcessStartTrace Where processName="a.exe" OR )",
      R"(Select * From Win32_ProcessStartTrace Where processName="a"b.exe")",
      R"(Select * From Win32_ProcessStartTrace Where processName="unterminated)",
      R"(Select * From Win32_ProcessStopTrace Where processName="a.exe")",
      R"(Select Name From Win32_ProcessStartTrace Where processName="a.exe")",
      R"(Select * From Win32_ProcessStartTrace Where ProcessID="12")",
      R"(Select * From Win32_ProcessStartTrace Where processName="a.exe" AND processName="b.exe")",
      R"(Select * From Win32_ProcessStartTrace Where processName<>"a.exe")",
      R"(Select * From Win32_ProcessStartTrace Where (processName="a.exe"))",
      R"(Select * From Win32_ProcessStartTrace Where processName="a.exe" processName="b.exe")",
  };
  for (const char* query : cases) EXPECT_FALSE(platform::parseProcessStartQuery(query)) << query;
}

TEST(WqlQueryTest, FilterMatchesNamesWithoutRegardToCase) {
  auto filter =
      platform::parseProcessStartQuery(R"(Select * From Win32_ProcessStartTrace Where processName="Parvel.exe")");
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->matches("Parvel.exe"));
  EXPECT_TRUE(filter->matches("PARVEL.EXE"));
  EXPECT_FALSE(filter->matches("Parvel.ex"));
  EXPECT_FALSE(filter->matches("Parvel.exe "));
}

// ---- the WMI-shaped steps -----------------------------------------------------------------------

class NullSink : public platform::ProcessStartSink {
 public:
  void indicate(const ProcessStartEvent&) override {}
  void setStatus(HResult, const std::string&) override {}
};

constexpr char kValidQuery[] = R"(Select * From Win32_ProcessStartTrace Where processName="zjq-none.exe")";

TEST(WbemServicesTest, EachStepChecksWhatItIsGiven) {
  zjqtest::Sandbox sandbox;
  std::unique_ptr<platform::WbemLocator> locator;
  ASSERT_EQ(platform::WbemLocator::create(locator), platform::kSOk);
  std::unique_ptr<platform::WbemServices> services;
  EXPECT_EQ(locator->connectServer("ROOT\\DEFAULT", services), platform::kWbemInvalidNamespace);
  EXPECT_FALSE(services);
  ASSERT_EQ(locator->connectServer("root\\cimv2", services), platform::kSOk);
  EXPECT_EQ(services->setProxyBlanket(), platform::kSOk);

  auto sink = std::make_shared<NullSink>();
  std::unique_ptr<platform::ProcessStartSubscription> subscription;
  EXPECT_EQ(services->execNotificationQueryAsync("SQL", kValidQuery, sink, subscription),
            platform::kWbemInvalidQueryType);
  EXPECT_EQ(services->execNotificationQueryAsync("WQL", "Select * From Win32_ProcessStartTrace Where ", sink,
                                                 subscription),
            platform::kWbemInvalidQuery);
  EXPECT_FALSE(subscription);
  EXPECT_EQ(services->execNotificationQueryAsync("wql", kValidQuery, sink, subscription), platform::kSOk);
  EXPECT_TRUE(subscription);
}

TEST(WbemServicesTest, InjectedFailureStopsEachStep) {
  zjqtest::Sandbox sandbox;
  const HResult injected = static_cast<HResult>(0x80070005u);
  using platform::WbemStep;
  for (WbemStep step : {WbemStep::kCreateLocator, WbemStep::kConnectServer, WbemStep::kSetProxyBlanket,
                        WbemStep::kExecNotificationQuery}) {
    platform::setWbemFailureForTests(step, injected);
    std::unique_ptr<platform::WbemLocator> locator;
    std::unique_ptr<platform::WbemServices> services;
    std::unique_ptr<platform::ProcessStartSubscription> subscription;
    HResult result = platform::WbemLocator::create(locator);
    if (result == platform::kSOk) result = locator->connectServer("ROOT\\CIMV2", services);
    if (result == platform::kSOk) result = services->setProxyBlanket();
    if (result == platform::kSOk)
      result = services->execNotificationQueryAsync("WQL", kValidQuery, std::make_shared<NullSink>(), subscription);
    platform::setWbemFailureForTests(step, platform::kSOk);
    EXPECT_EQ(result, injected) << static_cast<int>(step);
    EXPECT_FALSE(subscription);
  }
}

// ---- real processes -----------------------------------------------------------------------------

// A copy of /bin/sleep under a name of the test's choosing, started with posix_spawn (directly, or
// through a shell that first waits `delay` and then execs it in its own place), killed at the end.
class SleepingChild {
 public:
  explicit SleepingChild(const std::filesystem::path& program, const char* delay = nullptr) : program_(program) {
    std::string command = std::string("sleep ") + (delay ? delay : "0") + "; exec '" + program.string() + "' 30";
    std::vector<std::string> words = {"/bin/sh", "-c", command};
    if (!delay) words = {program.string(), "30"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~SleepingChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  SleepingChild(const SleepingChild&) = delete;
  SleepingChild& operator=(const SleepingChild&) = delete;

  pid_t pid() const { return pid_; }

  // True once the child sleeps in the copy's own code: its exec, and the exec event the kernel sends
  // at its end, are over.
  bool waitUntilSleeping() const {
    for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(5ms)) {
      std::error_code error;
      if (std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error) != program_) continue;
      if (zjqtest::waitsInSleepCall(pid_)) return true;
    }
    return false;
  }

 private:
  std::filesystem::path program_;
  pid_t pid_ = -1;
};

class RecordingSink : public platform::ProcessStartSink {
 public:
  void indicate(const ProcessStartEvent& event) override {
    std::unique_lock guard(lock_);
    events_.push_back(event);
    ++inside_;
    maxInside_ = std::max(maxInside_, inside_);
    changed_.notify_all();
    // Holds the call while asked to, so that calls can be seen side by side.
    changed_.wait_for(guard, 5s, [&] { return !holdCalls_ || (holdUntilPaired_ && inside_ >= 2); });
    --inside_;
  }
  void setStatus(HResult result, const std::string& text) override {
    std::lock_guard guard(lock_);
    statuses_.emplace_back(result, text);
    changed_.notify_all();
  }

  bool waitForEvents(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return events_.size() >= count; });
  }
  bool waitForStatus(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return !statuses_.empty(); });
  }
  std::vector<std::pair<HResult, std::string>> statuses() {
    std::lock_guard guard(lock_);
    return statuses_;
  }
  // The process ids of the events, in the order they came.
  std::vector<pid_t> processIds() {
    std::lock_guard guard(lock_);
    std::vector<pid_t> ids;
    for (const ProcessStartEvent& event : events_) ids.push_back(event.processId);
    return ids;
  }
  std::vector<ProcessStartEvent> events() {
    std::lock_guard guard(lock_);
    return events_;
  }
  int maxInside() {
    std::lock_guard guard(lock_);
    return maxInside_;
  }
  void holdCalls(bool untilPaired) {
    std::lock_guard guard(lock_);
    holdCalls_ = true;
    holdUntilPaired_ = untilPaired;
  }
  void releaseCalls() {
    std::lock_guard guard(lock_);
    holdCalls_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<ProcessStartEvent> events_;
  std::vector<std::pair<HResult, std::string>> statuses_;
  int inside_ = 0;
  int maxInside_ = 0;
  bool holdCalls_ = false;
  bool holdUntilPaired_ = false;
};

struct SourceCase {
  const char* name;
  const char* setting;
  platform::ProcessEventSource expected;
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

class ProcessStartEventsTest : public testing::TestWithParam<SourceCase> {
 protected:
  void SetUp() override {
    sandbox_.writeSettings(std::string("monitor.processEventSource = ") + GetParam().setting +
                           "\nmonitor.pollIntervalMs = 50\nmonitor.stopWaitMs = 300\n");
    std::filesystem::create_directories(sandbox_.root() / "bin");
  }

  // A copy of sleep named uniquely for this run, so other processes on the machine never match. The
  // names are longer than the 15 bytes a process's comm keeps.
  std::filesystem::path programNamed(const std::string& stem) {
    static std::atomic<int> counter {0};
    std::filesystem::path path =
        sandbox_.root() / "bin" / (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".exe");
    std::filesystem::copy_file("/bin/sleep", path);
    return path;
  }

  std::unique_ptr<platform::ProcessStartSubscription> subscribe(const std::vector<std::filesystem::path>& listed,
                                                                std::shared_ptr<platform::ProcessStartSink> sink) {
    std::set<std::string> names;
    for (const auto& path : listed) names.insert(platform::foldCase(path.filename().string()));
    HResult error = platform::kSOk;
    auto subscription = platform::ProcessStartSubscription::start(platform::ProcessNameFilter(names), sink, error);
    if (!subscription && geteuid() != 0 && GetParam().expected == platform::ProcessEventSource::kNetlink) {
      skipped_ = true;
      return nullptr;
    }
    EXPECT_EQ(error, platform::kSOk);
    if (subscription) {
      EXPECT_EQ(subscription->source(), GetParam().expected);
    }
    return subscription;
  }

  static constexpr auto kQuietWindow = 500ms;
  zjqtest::Sandbox sandbox_;
  bool skipped_ = false;
};

TEST_P(ProcessStartEventsTest, ListedProgramStartedAfterSubscribingRaisesOneEvent) {
  std::filesystem::path program = programNamed("ZjqProbe");
  auto sink = std::make_shared<RecordingSink>();
  // The query names the program in other letter case: names compare without regard to case.
  std::filesystem::path listedAs = program.parent_path() / platform::foldCase(program.filename().string());
  auto subscription = subscribe({listedAs}, sink);
  if (skipped_) GTEST_SKIP() << "the proc connector needs root";
  ASSERT_TRUE(subscription);

  SleepingChild child(program);
  ASSERT_GT(child.pid(), 0);
  ASSERT_TRUE(sink->waitForEvents(1, 5s));
  std::this_thread::sleep_for(kQuietWindow);
  std::vector<ProcessStartEvent> events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].processId, child.pid());
  EXPECT_EQ(events[0].processName, program.filename().string());
  EXPECT_EQ(events[0].imagePath, program.string());
}

TEST_P(ProcessStartEventsTest, RunningOrUnlistedProgramsRaiseNothing) {
  std::filesystem::path running = programNamed("zjq-running");
  std::filesystem::path unlisted = programNamed("zjq-unlisted");
  std::filesystem::path control = programNamed("zjq-control");
  SleepingChild alreadyRunning(running);
  ASSERT_TRUE(alreadyRunning.waitUntilSleeping());

  auto sink = std::make_shared<RecordingSink>();
  auto subscription = subscribe({running, control}, sink);
  if (skipped_) GTEST_SKIP() << "the proc connector needs root";
  ASSERT_TRUE(subscription);
  SleepingChild notListed(unlisted);
  ASSERT_TRUE(notListed.waitUntilSleeping());
  std::this_thread::sleep_for(kQuietWindow);
  EXPECT_TRUE(sink->events().empty());

  // The subscription is alive: a listed start after it is seen.
  SleepingChild listed(control);
  ASSERT_TRUE(sink->waitForEvents(1, 5s));
  std::vector<ProcessStartEvent> events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].processId, listed.pid());
}

TEST_P(ProcessStartEventsTest, SinkCallsRunSideBySide) {
  std::filesystem::path first = programNamed("zjq-first");
  std::filesystem::path second = programNamed("zjq-second");
  auto sink = std::make_shared<RecordingSink>();
  sink->holdCalls(/*untilPaired=*/true);
  auto subscription = subscribe({first, second}, sink);
  if (skipped_) GTEST_SKIP() << "the proc connector needs root";
  ASSERT_TRUE(subscription);

  SleepingChild a(first);
  SleepingChild b(second);
  ASSERT_TRUE(sink->waitForEvents(2, 5s));
  EXPECT_EQ(sink->maxInside(), 2);
  sink->releaseCalls();
}

TEST_P(ProcessStartEventsTest, StoppingDoesNotWaitForABlockedSinkCall) {
  std::filesystem::path program = programNamed("zjq-blocked");
  auto sink = std::make_shared<RecordingSink>();
  sink->holdCalls(/*untilPaired=*/false);
  auto subscription = subscribe({program}, sink);
  if (skipped_) GTEST_SKIP() << "the proc connector needs root";
  ASSERT_TRUE(subscription);

  SleepingChild child(program);
  ASSERT_TRUE(sink->waitForEvents(1, 5s));
  auto before = std::chrono::steady_clock::now();
  subscription.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  sink->releaseCalls();  // the left-behind call ends on its own, with the sink it keeps alive
}

TEST_P(ProcessStartEventsTest, ProgramExecutedInPlaceOfARunningOneRaisesOneEvent) {
  std::filesystem::path program = programNamed("zjq-in-place");
  SleepingChild child(program, "0.3");  // a shell, running before the subscription, then the program
  auto sink = std::make_shared<RecordingSink>();
  auto subscription = subscribe({program}, sink);
  if (skipped_) GTEST_SKIP() << "the proc connector needs root";
  ASSERT_TRUE(subscription);

  ASSERT_TRUE(sink->waitForEvents(1, 5s));
  std::this_thread::sleep_for(kQuietWindow);
  std::vector<ProcessStartEvent> events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].processId, child.pid());
}

// Starts that find the queue full are reported, and delivered once it has room again.
TEST_P(ProcessStartEventsTest, StartsDroppedOnAFullQueueAreDeliveredLater) {
  sandbox_.writeSettings(std::string("monitor.processEventSource = ") + GetParam().setting +
                         "\nmonitor.pollIntervalMs = 50\nmonitor.stopWaitMs = 300\nmonitor.deliveryThreads = 2\n"
                         "monitor.eventQueueLimit = 1\n");
  std::vector<std::filesystem::path> programs;
  for (int i = 0; i < 4; ++i) programs.push_back(programNamed("zjq-queued"));
  auto sink = std::make_shared<RecordingSink>();
  sink->holdCalls(/*untilPaired=*/false);
  auto subscription = subscribe(programs, sink);
  if (skipped_) GTEST_SKIP() << "the proc connector needs root";
  ASSERT_TRUE(subscription);

  std::vector<std::unique_ptr<SleepingChild>> children;
  for (size_t i = 0; i < 2; ++i) {  // both delivery threads held in the sink
    children.push_back(std::make_unique<SleepingChild>(programs[i]));
    ASSERT_TRUE(sink->waitForEvents(i + 1, 5s));
  }
  for (size_t i = 2; i < 4; ++i) children.push_back(std::make_unique<SleepingChild>(programs[i]));
  ASSERT_TRUE(sink->waitForStatus(5s));  // one queued, one dropped
  sink->releaseCalls();
  ASSERT_TRUE(sink->waitForEvents(4, 5s));
  std::this_thread::sleep_for(kQuietWindow);
  std::vector<pid_t> delivered = sink->processIds();
  std::sort(delivered.begin(), delivered.end());
  std::vector<pid_t> started;
  for (const auto& child : children) started.push_back(child->pid());
  std::sort(started.begin(), started.end());
  EXPECT_EQ(delivered, started);
  ASSERT_EQ(sink->statuses().size(), 1u);
  EXPECT_EQ(sink->statuses()[0].first, platform::kWbemQueueOverflow);
}

INSTANTIATE_TEST_SUITE_P(Sources, ProcessStartEventsTest,
                         testing::Values(SourceCase {"Netlink", "netlink", platform::ProcessEventSource::kNetlink},
                                         SourceCase {"Polling", "poll", platform::ProcessEventSource::kProcPolling}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the netlink source's faults -----------------------------------------------------------------

class NetlinkFaultTest : public ProcessStartEventsTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the proc connector needs root";
    ProcessStartEventsTest::SetUp();
  }
  void TearDown() override { platform::setConnectorFaultForTests(platform::ConnectorFault::kNone); }

  // Breaks the socket, starts `first` (which the broken read may lose with the socket), waits for the
  // report, then starts `second`: each raises one event.
  void breakTheSocketBetweenTwoStarts(platform::ConnectorFault fault, const std::string& reported) {
    std::filesystem::path first = programNamed("zjq-before");
    std::filesystem::path second = programNamed("zjq-after");
    auto sink = std::make_shared<RecordingSink>();
    auto subscription = subscribe({first, second}, sink);
    ASSERT_TRUE(subscription);
    platform::setConnectorFaultForTests(fault);
    SleepingChild a(first);
    ASSERT_TRUE(sink->waitForStatus(5s));
    std::vector<std::pair<HResult, std::string>> statuses = sink->statuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].first, platform::kWbemFailed);
    EXPECT_NE(statuses[0].second.find(reported), std::string::npos) << statuses[0].second;
    ASSERT_TRUE(sink->waitForEvents(1, 5s));
    SleepingChild b(second);
    ASSERT_TRUE(sink->waitForEvents(2, 5s));
    std::this_thread::sleep_for(kQuietWindow);
    EXPECT_EQ(sink->processIds(), (std::vector<pid_t>{a.pid(), b.pid()}));
  }
};

TEST_P(NetlinkFaultTest, ABrokenSocketIsReplacedAndWhatItLostIsRecovered) {
  breakTheSocketBetweenTwoStarts(platform::ConnectorFault::kBrokenSocket, "subscribed again");
}

TEST_P(NetlinkFaultTest, WithoutANewSocketTheStartsComeFromProcScans) {
  breakTheSocketBetweenTwoStarts(platform::ConnectorFault::kBrokenSocketNoConnector, "watching /proc instead");
}

INSTANTIATE_TEST_SUITE_P(Sources, NetlinkFaultTest,
                         testing::Values(SourceCase {"Netlink", "netlink", platform::ProcessEventSource::kNetlink}),
                         [](const auto& info) { return std::string(info.param.name); });

// A receive buffer that overflows while nobody reads it reports the loss at the next read.
TEST(ProcConnectorTest, AnOverrunReceiveBufferIsReportedAsSuch) {
  if (geteuid() != 0) GTEST_SKIP() << "the proc connector needs root";
  // Subscribed with room to spare, so that a busy machine's starts cannot crowd out the acknowledgement;
  // only then is the buffer made small.
  auto connector = platform::ProcConnector::open(5000, 1 << 20);
  ASSERT_TRUE(connector) << platform::lastError();
  int small = 4096;
  ASSERT_EQ(setsockopt(connector->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  for (int i = 0; i < 200; ++i) {
    pid_t pid = 0;
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
    waitpid(pid, nullptr, 0);
  }
  std::vector<pid_t> started;
  bool overrun = false;
  for (pollfd ready {connector->fd(), POLLIN, 0}; !overrun && poll(&ready, 1, 0) == 1;)
    overrun = connector->readExecEvents(started) == platform::ConnectorRead::kOverrun;
  EXPECT_TRUE(overrun);
}

}  // namespace
