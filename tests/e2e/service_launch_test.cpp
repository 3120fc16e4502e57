// ZSWService end to end, as systemd runs it: a listed product started by another account makes the
// service check the signed stand-in client folder and start the stand-in launcher in that account,
// with the input file that names the product; a "KDR_VLEID:" product starts nothing; SIGTERM stops it.
#include "platform/files/folders.h"
#include "program_run.h"
#include "testpeers/client/standin_record.h"
#include "tests/platform/forked_child.h"
#include "tests/service/datagram_socket.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBuild = ZJQ_BUILD_DIR;
const std::string kService = kBuild + "/service/ZSWService";
const std::string kLayoutScript = std::string(ZJQ_SOURCE_DIR) + "/testpeers/client/make-client-folder";
const std::string kStampTool = kBuild + "/tools/stampversion/zjq-stampversion";
constexpr uid_t kNobody = 65534;

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Pointers for exec into `texts`, null-terminated; made before a fork.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

class ServiceLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "starts products in another account: needs root";
    ASSERT_TRUE(notify_.bound());
    // Products and the launcher run as nobody from inside the sandbox.
    fs::permissions(sandbox_.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    std::string pki = (sandbox_.root() / "pki").string();
    zjqtest::ProgramRun layout(kLayoutScript, {"--build", kBuild, "--pki", pki, clientFolder()}, output());
    ASSERT_TRUE(layout.started());
    ASSERT_EQ(std::optional<int>(0), layout.waitForExit(120s)) << readText(output());
    sandbox_.writeSettings(readText(pki + "/zarvojq.conf") + "service.journalSocket = " + sandbox_.temp() +
                           "/none.sock\nmonitor.checkPollMs = 50\n");
    fs::create_directories(recordFolder());
    fs::permissions(recordFolder(), fs::perms::all | fs::perms::sticky_bit);
  }

  std::string clientFolder() const {
    return platform::folderPath(platform::Folder::CommonFiles) + "/Zarvo/ZarvoJQClient";
  }
  std::string output() const { return (sandbox_.root() / "program-output.txt").string(); }
  std::string recordFolder() const { return (sandbox_.root() / "records").string(); }
  std::string recordFile() const { return recordFolder() + "/launcher.record"; }
  std::string log() const { return readText(sandbox_.temp() + "/zarvojq.log") + readText(output()); }

  // ZSWService with systemd's notify socket, its output in output().
  std::unique_ptr<zjqtest::ForkedChild> startService() {
    std::vector<std::string> argv{kService};
    std::vector<std::string> environment{"NOTIFY_SOCKET=" + notify_.path(),
                                         std::string(zjqstandin::kRecordVariable) + "=" + recordFile()};
    for (char** entry = environ; *entry; ++entry) environment.push_back(*entry);
    std::vector<char*> args = pointers(argv), envp = pointers(environment);
    std::string outputPath = output();
    return std::make_unique<zjqtest::ForkedChild>([&] {
      int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) return 91;
      execve(args[0], args.data(), envp.data());
      return 92;
    });
  }

  // A copy of sleep named `name` with the file version `version`, started as nobody.
  std::unique_ptr<zjqtest::ForkedChild> startProductAsNobody(const std::string& name, const std::string& version) {
    fs::path folder = sandbox_.root() / "products" / version;
    fs::create_directories(folder);
    std::string path = (folder / name).string();
    fs::copy_file("/bin/sleep", path);
    zjqtest::ProgramRun stamp(kStampTool, {path, version}, output());
    EXPECT_EQ(std::optional<int>(0), stamp.waitForExit(30s));
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    products_.push_back(path);
    std::vector<std::string> argv{path, "120"};
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=/", "TMPDIR=/tmp"};
    std::vector<char*> args = pointers(argv), envp = pointers(environment);
    return std::make_unique<zjqtest::ForkedChild>([&] {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return 93;
      execve(args[0], args.data(), envp.data());
      return 94;
    });
  }

  // Status messages until one starts with `last` (or nothing comes for 10 s).
  std::vector<std::string> notificationsThrough(const std::string& last) { return notify_.receiveThrough(last, 10s); }

  // Waits until `done` holds or `limit` has passed; its last answer.
  static bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for(20ms))
      if (done()) return true;
    return done();
  }

  zjqtest::Sandbox sandbox_;
  zjqtest::DatagramSocket notify_{(sandbox_.root() / "notify.sock").string()};
  std::vector<std::string> products_;
};

TEST_F(ServiceLaunchTest, AListedProductLaunchStartsTheLauncherInTheProductsAccount) {
  auto service = startService();
  std::vector<std::string> started = notificationsThrough("READY=1");
  ASSERT_FALSE(started.empty());
  ASSERT_TRUE(started.back().starts_with("READY=1")) << log();
  auto monitoring = [&] { return log().find("Process Creation Monitoring enabled...") != std::string::npos; };
  ASSERT_TRUE(eventually(monitoring, 10s)) << log();

  // A row of the compiled table: Sketchbook.exe with the prefix 12, "SKBK-12-WIN", product code "SKB".
  auto product = startProductAsNobody("Sketchbook.exe", "12.1.0.0");
  ASSERT_TRUE(eventually([&] { return !zjqstandin::readRecordFile(recordFile()).empty(); }, 60s)) << log();
  std::vector<zjqstandin::Record> runs = zjqstandin::readRecordFile(recordFile());
  ASSERT_EQ(1u, runs.size());
  const zjqstandin::Record& run = runs[0];
  EXPECT_EQ("Zarvo Solvane Launcher.exe", run.program);
  EXPECT_EQ(static_cast<long>(kNobody), run.uid);
  EXPECT_EQ(clientFolder(), run.cwd);
  // Client and launcher are above 3.4.0.0: the second input file, in the public folder, is written
  // too; it is the one the user's launcher can read.
  ASSERT_EQ(4u, run.args.size());
  EXPECT_EQ(clientFolder() + "/Zarvo Solvane Launcher.exe", run.args[0]);
  EXPECT_TRUE(run.args[1].starts_with("--xmlFilePath=")) << run.args[1];
  EXPECT_EQ("--workflowInitiator=SA", run.args[2]);
  std::string publicFolder = platform::folderPath(platform::Folder::PublicDocuments) + "/ZarvoJQ/";
  EXPECT_TRUE(run.args[3].starts_with("--xmlFilePath2=" + publicFolder)) << run.args[3];
  auto publicInput = std::find_if(run.inputs.begin(), run.inputs.end(),
                                  [](const zjqstandin::InputFile& input) { return input.option == "--xmlFilePath2"; });
  ASSERT_NE(publicInput, run.inputs.end());
  ASSERT_TRUE(publicInput->data.has_value()) << publicInput->path << ": " << publicInput->error;
  for (const std::string& part : {std::string("SKBK-12-WIN"), std::string("12.1.0.0"), std::string("SKB"),
                                  std::string("DUMMY_PATH"), products_[0]})
    EXPECT_NE(std::string::npos, publicInput->data->find(part)) << part << " in\n" << *publicInput->data;
  std::string logged = log();
  EXPECT_EQ(1u, occurrences(logged, "Directory Watcher making CFU call for client sanitization..."));
  EXPECT_NE(std::string::npos, logged.find("JQ Client Lauch Ended"));

  // A "KDR_VLEID:" row: the launch is seen and handled, and nothing is checked or started.
  std::size_t detected = occurrences(log(), "An Zarvo Product Launch Detected");
  auto tracer = startProductAsNobody("Tracer.exe", "3.0.0.0");
  ASSERT_TRUE(eventually([&] { return occurrences(log(), "An Zarvo Product Launch Detected") > detected; }, 20s))
      << log();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(1u, zjqstandin::readRecordFile(recordFile()).size());
  EXPECT_EQ(1u, occurrences(log(), "Directory Watcher making CFU call for client sanitization..."));

  service->killWith(SIGTERM);
  std::vector<std::string> stopped = notificationsThrough("STATUS=Stopped");
  ASSERT_FALSE(stopped.empty());
  EXPECT_EQ("STATUS=Stopped, exit code 0", stopped.back());
  EXPECT_EQ(0, service->wait(10s)) << log();
}

}  // namespace
