// ZJQInvokerUtility end to end: the real program checks a complete, signed stand-in client folder and
// starts the stand-in client, which records its command line, working folder and input files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/folders.h"
#include "program_run.h"
#include "runtime/kv_store.h"
#include "testpeers/client/standin_record.h"
#include "tests/platform/forked_child.h"
#include "tests/support/client_folder.h"
#include "tests/support/sandbox.h"
#include "tests/support/zip_archives.h"
#include "updater/client_replace.h"
#include "updater/zip_wrapper.h"
#include "zarvojq/updater.h"

#include <dlfcn.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zjqtest::inputFilesIn;

const std::string kBuild = ZJQ_BUILD_DIR;
const std::string kInvoker = kBuild + "/invoker/ZJQInvokerUtility";
const std::string kLingeringHost = kBuild + "/testpeers/library-host/zjq-lingering-host";
const std::string kLayoutScript = std::string(ZJQ_SOURCE_DIR) + "/testpeers/client/make-client-folder";

long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class InvokerEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clientFolder_ = platform::folderPath(platform::Folder::CommonFiles) + "/Zarvo/ZarvoJQClient";
    recordFile_ = (sandbox_.root() / "standin.record").string();
    setenv(zjqstandin::kRecordVariable, recordFile_.c_str(), 1);
  }
  void TearDown() override { unsetenv(zjqstandin::kRecordVariable); }

  // Lays out a client folder with the layout script and makes the updater trust its signer.
  void layOutClient(const std::vector<std::string>& options = {}) { layOutClientIn(clientFolder_, options); }
  void layOutClientIn(const std::string& folder, const std::vector<std::string>& options = {}) {
    std::string pki = (sandbox_.root() / "pki").string();
    std::vector<std::string> arguments{"--build", kBuild, "--pki", pki};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(folder);
    zjqtest::ProgramRun layout(kLayoutScript, arguments, output());
    ASSERT_TRUE(layout.started());
    ASSERT_EQ(std::optional<int>(0), layout.waitForExit(120s)) << readText(output());
    sandbox_.writeSettings(readText(pki + "/zarvojq.conf") + "invoker.callbackPollMs = 20\n");
  }

  // Runs the invoker to its end.
  void runInvoker(const std::vector<std::string>& arguments) {
    zjqtest::ProgramRun run(kInvoker, arguments, output());
    ASSERT_TRUE(run.started());
    ASSERT_EQ(std::optional<int>(0), run.waitForExit(120s));
  }

  // The records once `count` have come, or whatever came within `limit`; a little later again, so a
  // start beyond `count` shows too. The invoker has ended by then, so its starts have been made.
  std::vector<zjqstandin::Record> records(size_t count, std::chrono::milliseconds limit = 15s) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
      if (zjqstandin::readRecordFile(recordFile_).size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(200ms);
    return zjqstandin::readRecordFile(recordFile_);
  }

  std::string log() const { return readText(sandbox_.temp() + "/zarvojq.log") + readText(output()); }
  std::string output() const { return (sandbox_.root() / "program-output.txt").string(); }
  std::string clientPath() const { return clientFolder_ + "/ZarvoJQClient.exe"; }
  std::string publicFolder() const { return platform::folderPath(platform::Folder::PublicDocuments) + "/ZarvoJQ"; }

  std::optional<long long> storedNextLaunch() const {
    _PLXStore* store = plxGetStore(nullptr);
    char buffer[32] = {};
    int result = plxStoreGetValue(store, buffer, sizeof buffer, "JQInvokerNextClientLaunchTimestamp",
                                  "PelkinDataUploadV2", true);
    plxRelease(store);
    return result == kPlxStoreDone ? std::optional<long long>(std::stoll(buffer)) : std::nullopt;
  }

  zjqtest::Sandbox sandbox_;
  std::string clientFolder_;
  std::string recordFile_;
};

TEST_F(InvokerEndToEndTest, APlainRunStartsTheCheckedClientWithBothInputFiles) {
  layOutClient();
  long long before = nowSeconds();
  runInvoker({});
  long long after = nowSeconds();

  std::vector<zjqstandin::Record> runs = records(1);
  ASSERT_EQ(1u, runs.size()) << log();
  std::vector<std::string> temporary = inputFilesIn(sandbox_.temp());
  std::vector<std::string> publicCopy = inputFilesIn(publicFolder());
  ASSERT_EQ(1u, temporary.size());
  ASSERT_EQ(1u, publicCopy.size());
  const zjqstandin::Record& run = runs[0];
  EXPECT_EQ("ZarvoJQClient.exe", run.program);
  EXPECT_EQ((std::vector<std::string>{clientPath(), "--xmlFilePath=" + temporary[0],
                                      "--workflowInitiator=JQInvokerUtility", "--xmlFilePath2=" + publicCopy[0]}),
            run.args);
  EXPECT_EQ(clientFolder_, run.cwd);
  ASSERT_EQ(2u, run.inputs.size());
  for (const zjqstandin::InputFile& input : run.inputs) {
    ASSERT_TRUE(input.data.has_value()) << input.path << ": " << input.error;
    EXPECT_EQ(readText(temporary[0]), *input.data);
  }
  EXPECT_NE(std::string::npos, run.inputs[0].data->find("<CallerId>11</CallerId>"));
  EXPECT_NE(std::string::npos, run.inputs[0].data->find("<JQUpdaterVersion>6.4.0.40</JQUpdaterVersion>"));

  std::optional<long long> next = storedNextLaunch();
  ASSERT_TRUE(next.has_value());
  EXPECT_GE(*next, before + 86400);
  EXPECT_LE(*next, after + 86400);
  std::string logged = log();
  EXPECT_NE(std::string::npos, logged.find("Client app successfully signed"));
  EXPECT_NE(std::string::npos, logged.find("Invoking JQ client completed"));
  EXPECT_NE(std::string::npos,
            logged.find("SaveJQInvokerNextLaunchTimestamp Wait Period Xtnd " + std::to_string(*next)));
}

TEST_F(InvokerEndToEndTest, ASecondScheduledRunWithinADayStartsNothing) {
  layOutClient({"--version", "3.4.0.0"});
  runInvoker({"-mode=scheduled"});
  ASSERT_EQ(1u, records(1).size()) << log();
  std::optional<long long> next = storedNextLaunch();
  ASSERT_TRUE(next.has_value());

  runInvoker({"-mode=scheduled"});
  runInvoker({});
  std::vector<zjqstandin::Record> runs = records(2, 2s);
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(next, storedNextLaunch());
  EXPECT_NE(std::string::npos, log().find("Invocation agent is JQ Invoker Utility and time is not elapsed "));

  // A client at exactly 3.4.0.0 gets no public input file.
  EXPECT_EQ(3u, runs[0].args.size());
  EXPECT_TRUE(inputFilesIn(publicFolder()).empty());
  ASSERT_EQ(1u, runs[0].inputs.size());
  ASSERT_TRUE(runs[0].inputs[0].data.has_value());
  EXPECT_NE(std::string::npos, runs[0].inputs[0].data->find("<CallerId>12</CallerId>"));
}

TEST_F(InvokerEndToEndTest, TheApplicationFormStartsTheClientWithItsIdentifiersEveryTime) {
  layOutClient();
  const std::vector<std::string> arguments{"--appID=APP 1", "--appVersion=2.0", "--appProfileScope=\"user\"",
                                           "--appPath=/opt/Vendor App/bin\\", "--callerId=7"};
  runInvoker(arguments);
  runInvoker(arguments);
  std::vector<zjqstandin::Record> runs = records(2);
  ASSERT_EQ(2u, runs.size()) << log();
  for (const zjqstandin::Record& run : runs) {
    EXPECT_EQ(
        (std::vector<std::string>{clientPath(), "--appID=APP 1", "--appVersion=2.0", "--appProfileScope=\"user\"",
                                  "--appPath=/opt/Vendor App/bin\\", "--updaterVersion=6.4.0.40", "--callerId=7"}),
        run.args);
    EXPECT_EQ(clientFolder_, run.cwd);
    EXPECT_TRUE(run.inputs.empty());
  }
  EXPECT_TRUE(inputFilesIn(sandbox_.temp()).empty());
  EXPECT_FALSE(storedNextLaunch().has_value());
}

TEST_F(InvokerEndToEndTest, AnUnsignedClientIsNeverStarted) {
  layOutClient({"--unsigned", "ZarvoJQClient.exe"});
  runInvoker({});
  EXPECT_TRUE(records(1, 2s).empty());
  EXPECT_TRUE(inputFilesIn(sandbox_.temp()).empty());
  EXPECT_NE(std::string::npos, log().find("ZarvoJQ_CFUCallbackFn returned error code 260"));
}

TEST_F(InvokerEndToEndTest, AProgramMayEndWhileTheCheckWorkerStillFinishes) {
  // The host returns from main as soon as its callback has the status; the callback lingers, so the
  // worker logs, releases the semaphore and ends while the process is ending.
  layOutClient({"--unsigned", "ZarvoJQClient.exe"});
  for (int run = 0; run < 3; ++run) {
    zjqtest::ProgramRun host(kLingeringHost, {"200"}, output());
    ASSERT_TRUE(host.started());
    ASSERT_EQ(std::optional<int>(0), host.waitForExit(120s)) << "run " << run << ": " << readText(output());
  }
  EXPECT_NE(std::string::npos, log().find("Local client executable sanitization failed"));
}

std::atomic<int> gCheckStatus{-1};
void recordCheckStatus(std::int32_t status) { gCheckStatus = status; }

// In a child process: loads the library copy at `library`, checks the client of its own folder (mode 1)
// and invokes it (type 1). 0 when both succeeded.
int checkAndInvokeThrough(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return 10;
  auto check = reinterpret_cast<decltype(&Zarvo_JQ_GetLatestJQApplication)>(
      dlsym(handle, "Zarvo_JQ_GetLatestJQApplication"));
  auto invoke =
      reinterpret_cast<decltype(&Zarvo_JQ_InvokeApplication)>(dlsym(handle, "Zarvo_JQ_InvokeApplication"));
  if (!check || !invoke) return 11;
  UpdaterRequest checkRequest{1, "E2ETest", "1.0", nullptr, nullptr, nullptr};
  if (check(&checkRequest, recordCheckStatus) != UpdaterStatus_WaitForCallback) return 12;
  for (auto deadline = std::chrono::steady_clock::now() + 30s; gCheckStatus < 0;) {
    if (std::chrono::steady_clock::now() > deadline) return 13;
    std::this_thread::sleep_for(10ms);
  }
  if (gCheckStatus != UpdaterStatus_Success) return 14;
  InvocationRequest invocation{1, "E2ETest", {}};
  return invoke(&invocation) == UpdaterStatus_Success ? 0 : 15;
}

TEST_F(InvokerEndToEndTest, TypeOneStartsTheClientBesideTheLoadedLibrary) {
  const std::string moduleFolder = (sandbox_.root() / "module").string();
  layOutClient();
  layOutClientIn(moduleFolder);
  fs::copy_file(kBuild + "/updater/libZarvoJQUpdater.so", moduleFolder + "/libZarvoJQUpdater.so");
  zjqtest::ForkedChild child([&] { return checkAndInvokeThrough(moduleFolder + "/libZarvoJQUpdater.so"); });
  ASSERT_EQ(0, child.wait(60s)) << log();

  std::vector<zjqstandin::Record> runs = records(1);
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(moduleFolder + "/ZarvoJQClient.exe", runs[0].args.at(0));
  EXPECT_EQ("--workflowInitiator=E2ETest", runs[0].args.at(2));
  EXPECT_EQ(moduleFolder, runs[0].cwd);
  ASSERT_FALSE(runs[0].inputs.empty());
  ASSERT_TRUE(runs[0].inputs[0].data.has_value());
  EXPECT_NE(std::string::npos,
            runs[0].inputs[0].data->find("<OverrideBehaviorForParvel>1</OverrideBehaviorForParvel>"));
  EXPECT_FALSE(storedNextLaunch().has_value());
}

TEST_F(InvokerEndToEndTest, AnUnpackedAndMovedPackageIsTheClientTheInvokerStarts) {
  layOutClient({"--version", "6.4.0.1"});
  const std::string newClient = (sandbox_.root() / "new-client").string();
  layOutClientIn(newClient, {"--version", "6.5.0.9"});
  const std::string package = (sandbox_.root() / "ZarvoJQClient.zip").string();
  ASSERT_EQ(std::optional<int>(0), zjqtest::runZip(newClient, {"-q", "-r", package, "."}, output())) << log();

  ASSERT_TRUE(ZarvoJQZipWrapper::unzipFile(package, clientFolder_ + "/temp")) << log();
  ZarvoJQClientReplace replace(clientFolder_, nullptr);
  ASSERT_TRUE(replace.moveClientFilesWithBackup(clientFolder_ + "/temp")) << log();
  for (const fs::directory_entry& file : fs::recursive_directory_iterator(newClient)) {
    std::string relative = file.path().lexically_relative(newClient).string();
    // The package's service program is never moved into the client folder.
    if (file.is_regular_file() && relative != "ZSWService.exe") {
      EXPECT_TRUE(readText(file.path()) == readText(clientFolder_ + "/" + relative)) << relative << " is not in place";
    }
  }
  runInvoker({});

  std::vector<zjqstandin::Record> runs = records(1);
  ASSERT_EQ(1u, runs.size()) << log();
  EXPECT_EQ(clientPath(), runs[0].args.at(0));
  EXPECT_EQ("6.5.0.9", runs[0].version);
  EXPECT_NE(std::string::npos, log().find("Client app successfully signed"));
}

}  // namespace
