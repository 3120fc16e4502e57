// runSystemctl against stand-in scripts that answer, or hang with or without their output open.
#include "platform/service/systemctl_command.h"

#include "platform/service/service_control.h"
#include "platform/base/win_error.h"
#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SystemctlCommandTest : public ::testing::Test {
 protected:
  // A stand-in systemctl with `body`; it may write the pid of what it starts to $dir/started.
  void standIn(const std::string& body, const std::string& extraSettings = "") {
    std::string path = (sandbox_.root() / "systemctl").string();
    std::ofstream(path) << "#!/bin/bash\ndir='" << sandbox_.root().string() << "'\n" << body << "\n";
    chmod(path.c_str(), 0755);
    sandbox_.writeSettings("service.systemctlRoot = /\nservice.systemctl = " + path + "\n" + extraSettings);
  }

  // True once the process the stand-in started has ended (gone, or a zombie nobody reaped yet).
  bool startedProcessEnded() const {
    std::ifstream in(sandbox_.root() / "started");
    std::string pid;
    if (!std::getline(in, pid) || pid.empty()) return false;
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
      std::ifstream stat("/proc/" + pid + "/stat");
      std::string line;
      if (!std::getline(stat, line)) return true;
      size_t close = line.rfind(')');
      if (close != std::string::npos && line.compare(close + 2, 1, "Z") == 0) return true;
    }
    return false;
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(SystemctlCommandTest, AnAnswerInTimeKeepsItsOutputAndExitCode) {
  standIn("echo \"args: $*\"; exit 3");
  std::optional<platform::SystemctlResult> result = platform::runSystemctl({"show", "x.service"}, 5s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitStatus, 3);
  EXPECT_EQ(result->output, "args: show x.service\n");
}

// The service's own descriptors (sockets, its database) are no business of systemctl.
TEST_F(SystemctlCommandTest, SystemctlInheritsNoDescriptorOfTheCaller) {
  int stray = open("/dev/null", O_RDONLY);  // no O_CLOEXEC, as a careless library leaves it
  ASSERT_GE(stray, 0);
  standIn("[ -e /proc/$$/fd/" + std::to_string(stray) + " ] && echo inherited || echo clean");
  auto result = platform::runSystemctl({"show"}, 5s);
  close(stray);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, "clean\n");
}

TEST_F(SystemctlCommandTest, AHangingSystemctlIsKilledAtTheDeadlineAndFails) {
  const char* bodies[] = {
      "sleep 20 & echo $! > \"$dir/started\"; wait",                 // keeps its output open
      "exec > /dev/null; sleep 20 & echo $! > \"$dir/started\"; wait",  // closes it, never exits
  };
  for (const char* body : bodies) {
    standIn(body, "service.systemctlTimeoutMs = 1500\n");
    platform::setLastError(0);
    auto start = Clock::now();
    EXPECT_FALSE(platform::runSystemctl({"show"})) << body;
    auto took = Clock::now() - start;
    EXPECT_EQ(platform::lastError(), platform::kErrorServiceRequestTimeout) << body;
    EXPECT_GE(took, 1500ms) << body;
    EXPECT_LT(took, 10s) << body;
    EXPECT_TRUE(startedProcessEnded()) << "what it started is killed too: " << body;
    std::filesystem::remove(sandbox_.root() / "started");
  }
}

TEST_F(SystemctlCommandTest, TheShutdownQueryHasItsOwnShorterDeadline) {
  standIn("sleep 20 & echo $! > \"$dir/started\"; wait",
          "service.systemctlTimeoutMs = 60000\nservice.shutdownQueryTimeoutMs = 1000\n");
  auto start = Clock::now();
  EXPECT_FALSE(platform::systemShuttingDown());
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_TRUE(startedProcessEnded());
}

}  // namespace
