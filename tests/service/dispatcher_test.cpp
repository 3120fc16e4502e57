// The real ZSWService started the way systemd starts it: NOTIFY_SOCKET names a socket of the test,
// the journal socket is another one, and SIGTERM asks it to stop.
#include "tests/service/child_process.h"
#include "tests/service/datagram_socket.h"
#include "tests/service/systemctl_stand_in.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <syslog.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct JournalEntry {
  std::string priority, identifier, message;
  bool operator==(const JournalEntry&) const = default;
};

void PrintTo(const JournalEntry& entry, std::ostream* out) {
  *out << "{" << entry.priority << ", " << entry.identifier << ", " << entry.message << "}";
}

class ServiceDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(notify_.bound());
    ASSERT_TRUE(journal_.bound());
  }

  void writeSettings(const std::string& extra) {
    sandbox_.writeSettings("service.journalSocket = " + journal_.path() + "\n" + extra);
  }

  std::unique_ptr<zjqtest::ChildProcess> startUnderSystemd() {
    return std::make_unique<zjqtest::ChildProcess>(
        std::vector<std::string>{zjqtest::programInBuild("service/ZSWService")},
        std::map<std::string, std::string>{{"NOTIFY_SOCKET", notify_.path()}});
  }

  // Status messages until one starts with `last` (or nothing comes for 10 s).
  std::vector<std::string> notificationsThrough(const std::string& last) { return notify_.receiveThrough(last, 10s); }

  std::vector<JournalEntry> journalEntries() {
    std::vector<JournalEntry> entries;
    while (std::optional<std::string> datagram = journal_.receive(200ms)) {
      std::map<std::string, std::string> fields = zjqtest::journalFields(*datagram);
      entries.push_back({fields["PRIORITY"], fields["SYSLOG_IDENTIFIER"], fields["MESSAGE"]});
    }
    return entries;
  }

  zjqtest::Sandbox sandbox_;
  zjqtest::DatagramSocket notify_{(sandbox_.root() / "notify.sock").string()};
  zjqtest::DatagramSocket journal_{(sandbox_.root() / "journal.sock").string()};
};

const std::string kInformation = std::to_string(LOG_INFO);

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ServiceDispatcherTest, StartThenSigtermReportsEachStateAndStops) {
  writeSettings("");
  auto service = startUnderSystemd();
  ASSERT_TRUE(service->started());
  EXPECT_EQ(notificationsThrough("READY=1"),
            (std::vector<std::string>{"STATUS=Start pending, checkpoint 1", "READY=1\nSTATUS=Running"}));

  service->signal(SIGTERM);
  EXPECT_EQ(notificationsThrough("STATUS=Stopped"),
            (std::vector<std::string>{"STOPPING=1\nSTATUS=Stop pending, checkpoint 2",
                                      "STATUS=Stopped, exit code 0"}));
  EXPECT_EQ(service->waitForExit(10s), 0);
  EXPECT_EQ(journalEntries(),
            (std::vector<JournalEntry>{{kInformation, "ZSWService", "ZSWService in OnStart"},
                                       {kInformation, "ZSWService", "ZSWService in OnStop"}}));
  // The program's own log, in the temp folder of its account: the banner, then the launch monitor's
  // subscription and the stop (the worker's set-up runs alongside the stop); each line from the
  // component "ZJQDirectoryWatcher".
  std::string log = fileText(sandbox_.temp() + "/zarvojq.log");
  const std::string banner = "*********** ZSW Service Launched = 6.4.0.40 ************";
  size_t bannerAt = log.find(banner);
  ASSERT_NE(bannerAt, std::string::npos) << log;
  for (const std::string& text : {banner, std::string("Process Creation Monitoring enabled..."),
                                  std::string("Thread OnStop ...")}) {
    size_t at = log.find(text, bannerAt);
    ASSERT_NE(at, std::string::npos) << text << " in\n" << log;
    size_t lineStart = log.rfind('\n', at);
    std::string line = log.substr(lineStart == std::string::npos ? 0 : lineStart, at - lineStart);
    EXPECT_NE(line.find("| ZJQDirectoryWatcher |"), std::string::npos) << line;
  }
  // The usage goes to the journal through standard output, as on the console.
  EXPECT_EQ(service->out().rfind("Parameters:\n", 0), 0u);
}

TEST_F(ServiceDispatcherTest, SigtermDuringSystemShutdownIsTheShutdownControl) {
  zjqtest::SystemctlStandIn systemctl(sandbox_.root() / "standin");
  systemctl.setSystemState("stopping");
  writeSettings("service.systemctlRoot = /\nservice.systemctl = " + systemctl.path() + "\n");
  auto service = startUnderSystemd();
  ASSERT_EQ(notificationsThrough("READY=1").size(), 2u);

  service->signal(SIGTERM);
  // No stop-pending report, no stop entry: the service reports stopped and ends.
  EXPECT_EQ(notificationsThrough("STATUS=Stopped"),
            (std::vector<std::string>{"STATUS=Stopped, exit code 0"}));
  EXPECT_EQ(service->waitForExit(10s), 0);
  EXPECT_EQ(journalEntries(),
            (std::vector<JournalEntry>{{kInformation, "ZSWService", "ZSWService in OnStart"}}));
  EXPECT_EQ(systemctl.calls(), (std::vector<std::string>{"is-system-running"}));
  // systemctl starts with SIGTERM deliverable, though the dispatcher keeps it blocked for itself.
  ASSERT_EQ(systemctl.blockedSignals().size(), 1u);
  EXPECT_EQ(std::stoull(systemctl.blockedSignals()[0], nullptr, 16) & (1ull << (SIGTERM - 1)), 0u);
}

TEST_F(ServiceDispatcherTest, ConsoleStartPrintsUsageAndFailsWith1063) {
  writeSettings("");
  // A word without a dash is no install option: it takes the dispatcher path as well.
  for (const std::string argument : {"", "install"}) {
    SCOPED_TRACE(argument);
    std::vector<std::string> commandLine{zjqtest::programInBuild("service/ZSWService")};
    if (!argument.empty()) commandLine.push_back(argument);
    zjqtest::ProgramRun run = zjqtest::runProgram(commandLine, {{"NOTIFY_SOCKET", ""}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              "Parameters:\n"
              " -install  to install the service.\n"
              " -remove   to remove the service.\n"
              "Service failed to run w/err 1063\n");
  }
  EXPECT_TRUE(journalEntries().empty());
  EXPECT_FALSE(std::filesystem::exists(sandbox_.root() / "etc/systemd/system/ZSWService.service"));
}

}  // namespace
