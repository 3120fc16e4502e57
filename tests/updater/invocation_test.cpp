// The two invocation workflows with the real stand-in client and launcher: what they are started with,
// the invoker's launch gate in the real store, the version rule for the public input file, the failure
// statuses, and (as root) the account the launcher is started in.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/folders.h"
#include "platform/sync/named_semaphore.h"
#include "platform/process/process_list.h"
#include "runtime/kv_store.h"
#include "testpeers/client/standin_record.h"
#include "tests/e2e/program_run.h"
#include "tests/platform/forked_child.h"
#include "tests/support/client_folder.h"
#include "tests/support/sandbox.h"
#include "updater/callback_data.h"
#include "updater/client_launch.h"
#include "updater/client_paths.h"
#include "updater/invocation_impl.h"
#include "zarvojq/updater.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zjqtest::inputFilesIn;

const std::string kBuild = ZJQ_BUILD_DIR;
const std::string kStandinClient = kBuild + "/testpeers/client/ZarvoJQClient.exe";
const std::string kStandinLauncher = kBuild + "/testpeers/client/Zarvo Solvane Launcher.exe";
const std::string kStampTool = kBuild + "/tools/stampversion/zjq-stampversion";
constexpr char kStoreKey[] = "JQInvokerNextClientLaunchTimestamp";
constexpr char kStoreSubdomain[] = "PelkinDataUploadV2";
constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemon = 1;

// The shell's name for this test process only: tests that run side by side never see each other's.
const std::string kShellName = "zjq-shell-" + std::to_string(getpid()) + ".exe";

long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> storedNextLaunch() {
  _PLXStore* store = plxGetStore(nullptr);
  char buffer[64] = {};
  int result = plxStoreGetValue(store, buffer, sizeof buffer, kStoreKey, kStoreSubdomain, true);
  plxRelease(store);
  return result == kPlxStoreDone ? std::optional<std::string>(buffer) : std::nullopt;
}

void storeNextLaunch(long long seconds) {
  _PLXStore* store = plxGetStore(nullptr);
  ASSERT_EQ(kPlxStoreDone, plxStoreSetValue(store, std::to_string(seconds).c_str(), kStoreKey, kStoreSubdomain, true));
  plxRelease(store);
}

std::string publicInputFolder() { return platform::folderPath(platform::Folder::PublicDocuments) + "/ZarvoJQ"; }

// A program kept running in `uid`'s account with `environment`, until the object goes.
class RunningProgram {
 public:
  RunningProgram(const std::string& path, uid_t uid, std::vector<std::string> environment)
      : child_([&]() -> int {
          std::vector<char*> env;
          for (std::string& entry : environment) env.push_back(entry.data());
          env.push_back(nullptr);
          std::string seconds = "60";
          char* argv[] = {const_cast<char*>(path.c_str()), seconds.data(), nullptr};
          if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) return 91;
          execve(path.c_str(), argv, env.data());
          return 92;
        }) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
      std::optional<platform::ProcessInfo> process = platform::readProcess(child_.pid());
      if (process && process->imagePath == path) return;
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "program " << path << " did not start";
  }
  pid_t pid() const { return child_.pid(); }

 private:
  zjqtest::ForkedChild child_;
};

class InvocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kStandinClient) && fs::exists(kStandinLauncher) && fs::exists(kStampTool))
        << "build zjq_standin_client, zjq_standin_launcher and zjq-stampversion first";
    // Other accounts' processes must reach the client folder and the record.
    fs::permissions(sandbox_.root(), fs::perms(0755));
    writeSettings("");
    fs::path records = sandbox_.root() / "records";
    fs::create_directories(records);
    fs::permissions(records, fs::perms(01777));
    recordFile_ = (records / "standin.record").string();
    std::ofstream(recordFile_).close();
    fs::permissions(recordFile_, fs::perms(0666));
    setenv(zjqstandin::kRecordVariable, recordFile_.c_str(), 1);
    setCallbackData("6.4.0.40", "6.4.0.40");
    clientFolder_ = ZarvoJQClientPaths::clientFolder(nullptr, false);
    ASSERT_FALSE(clientFolder_.empty());
  }
  void TearDown() override { unsetenv(zjqstandin::kRecordVariable); }

  void writeSettings(const std::string& extra) {
    sandbox_.writeSettings("updater.semaphoreWaitMs = 3000\nupdater.semaphoreExtraWaitMs = 100\n" + extra);
  }

  std::string clientPath() const { return clientFolder_ + "/ZarvoJQClient.exe"; }
  std::string launcherPath() const { return clientFolder_ + "/Zarvo Solvane Launcher.exe"; }

  // Copies `from` to `to` with `version` stamped in; replaces, never rewrites, a file that may be running.
  static void install(const std::string& from, const std::string& to, const std::string& version) {
    const std::string staged = to + ".new";
    fs::copy_file(from, staged, fs::copy_options::overwrite_existing);
    fs::permissions(staged, fs::perms(0755));
    if (!version.empty()) {
      zjqtest::ProgramRun stamp(kStampTool, {staged, version}, "/dev/null");
      ASSERT_TRUE(stamp.started());
      ASSERT_EQ(std::optional<int>(0), stamp.waitForExit(30s)) << "stamping " << to;
    }
    fs::rename(staged, to);
  }
  void installClient(const std::string& clientVersion = "6.4.0.40", const std::string& launcherVersion = "6.4.0.40") {
    install(kStandinClient, clientPath(), clientVersion);
    install(kStandinLauncher, launcherPath(), launcherVersion);
  }

  // A copy of /bin/sleep at `folder`/`name`, reachable by every account.
  std::string product(const std::string& folder, const std::string& name) {
    fs::path dir = sandbox_.root() / folder;
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms(0755));
    std::string path = (dir / name).string();
    if (!fs::exists(path)) install("/bin/sleep", path, "");
    return path;
  }

  // The records once `count` of them have come (or whatever came within the time limit).
  std::vector<zjqstandin::Record> waitForRecords(size_t count) {
    std::vector<zjqstandin::Record> records;
    for (auto deadline = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < deadline;) {
      records = zjqstandin::readRecordFile(recordFile_);
      if (records.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return records;
  }

  // A later start that must be the only one recorded: nothing started before it.
  void expectNothingStartedBefore() {
    InvocationRequest marker{2, "marker", {}};
    ASSERT_EQ(0, Zarvo_JQ_InvokeApplication(&marker));
    std::vector<zjqstandin::Record> records = waitForRecords(1);
    std::this_thread::sleep_for(100ms);
    records = zjqstandin::readRecordFile(recordFile_);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("--workflowInitiator=marker", records[0].args.at(2));
  }

  zjqtest::Sandbox sandbox_;
  std::string recordFile_;
  std::string clientFolder_;
};

TEST_F(InvocationTest, PlainCommandLineArrivesElementByElement) {
  installClient("3.4.0.0");
  const std::string caller = "JQ \"Invoker\" with blanks\\";
  InvocationRequest request{11, caller.c_str(), {}};
  ASSERT_EQ(0, Zarvo_JQ_InvokeApplication(&request));

  std::vector<zjqstandin::Record> records = waitForRecords(1);
  ASSERT_EQ(1u, records.size());
  const zjqstandin::Record& run = records[0];
  std::vector<std::string> temporary = inputFilesIn(sandbox_.temp());
  ASSERT_EQ(1u, temporary.size());
  EXPECT_EQ("ZarvoJQClient.exe", run.program);
  EXPECT_EQ((std::vector<std::string>{clientPath(), "--xmlFilePath=" + temporary[0], "--workflowInitiator=" + caller}),
            run.args);
  EXPECT_EQ(clientFolder_, run.cwd);
  EXPECT_EQ(static_cast<long>(getuid()), run.uid);
  ASSERT_EQ(1u, run.inputs.size());
  ASSERT_TRUE(run.inputs[0].data.has_value()) << run.inputs[0].error;
  EXPECT_NE(std::string::npos, run.inputs[0].data->find("<CallerId>11</CallerId>"));
  EXPECT_EQ((std::vector<int>{0, 1, 2}), run.fds);
}

TEST_F(InvocationTest, KdrCommandLineCarriesTheApplicationUnchanged) {
  installClient();
  KDRAppRecord app{"APP \"1\"", "1.2.3", "scope with blanks", "C:\\Program Files\\App\\", "caller\\"};
  InvocationRequest request{13, "JQInvokerUtility", {}};
  request.kdrApp = &app;
  ASSERT_EQ(0, Zarvo_JQ_InvokeApplication_KDR(&request));

  std::vector<zjqstandin::Record> records = waitForRecords(1);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ((std::vector<std::string>{clientPath(), "--appID=APP \"1\"", "--appVersion=1.2.3",
                                      "--appProfileScope=scope with blanks", "--appPath=C:\\Program Files\\App\\",
                                      "--updaterVersion=6.4.0.40", "--callerId=caller\\"}),
            records[0].args);
  EXPECT_EQ(clientFolder_, records[0].cwd);
  EXPECT_TRUE(inputFilesIn(sandbox_.temp()).empty());
}

TEST_F(InvocationTest, CommandLineLogFormQuotesAsTheClientExpects) {
  ZarvoJQClientLaunch::CommandLine plain =
      ZarvoJQClientLaunch::clientCommandLine("/c/Client.exe", "/t/x", "SA", "/p/y");
  EXPECT_EQ("\"/c/Client.exe\" --xmlFilePath=\"/t/x\" --workflowInitiator=SA --xmlFilePath2=\"/p/y\"", plain.text);
  KDRAppRecord app{"a", nullptr, "s", "p", "c"};
  ZarvoJQClientLaunch::CommandLine kdr = ZarvoJQClientLaunch::applicationCommandLine("/c/Client.exe", app, "6.4.0.40");
  EXPECT_EQ(
      "\"/c/Client.exe\" --appID=\"a\" --appVersion=\"\" --appProfileScope=\"s\" --appPath=\"p\" "
      "--updaterVersion=\"6.4.0.40\" --callerId=\"c\"",
      kdr.text);
  EXPECT_EQ("--appVersion=", kdr.argv.at(2));
}

TEST_F(InvocationTest, InvokerTypesStartOncePerDayCountedFromTheLastStart) {
  installClient();
  for (int type : {11, 12}) {
    SCOPED_TRACE(type);
    fs::remove(recordFile_);
    for (const std::string& file : inputFilesIn(sandbox_.temp())) fs::remove(file);
    storeNextLaunch(nowSeconds() + 1000);
    InvocationRequest request{type, "JQInvokerUtility", {}};
    EXPECT_EQ(0, Zarvo_JQ_InvokeApplication(&request));
    EXPECT_TRUE(inputFilesIn(sandbox_.temp()).empty());
    expectNothingStartedBefore();

    for (long long stored : {nowSeconds() - 5, nowSeconds()}) {
      fs::remove(recordFile_);
      storeNextLaunch(stored);
      long long before = nowSeconds();
      EXPECT_EQ(0, Zarvo_JQ_InvokeApplication(&request));
      long long after = nowSeconds();
      EXPECT_EQ(1u, waitForRecords(1).size());
      std::optional<std::string> next = storedNextLaunch();
      ASSERT_TRUE(next.has_value());
      EXPECT_GE(std::stoll(*next), before + 86400);
      EXPECT_LE(std::stoll(*next), after + 86400);
    }
  }
}

TEST_F(InvocationTest, AMissingOrUnreadableLaunchTimeIsDue) {
  installClient();
  InvocationRequest request{11, "JQInvokerUtility", {}};
  EXPECT_EQ(0, Zarvo_JQ_InvokeApplication(&request));
  EXPECT_EQ(1u, waitForRecords(1).size());
  ASSERT_TRUE(storedNextLaunch().has_value());

  _PLXStore* store = plxGetStore(nullptr);
  ASSERT_EQ(kPlxStoreDone, plxStoreSetValue(store, "not a time", kStoreKey, kStoreSubdomain, true));
  plxRelease(store);
  EXPECT_EQ(0, Zarvo_JQ_InvokeApplication(&request));
  EXPECT_EQ(2u, waitForRecords(2).size());
  EXPECT_NE("not a time", storedNextLaunch().value_or(""));
}

TEST_F(InvocationTest, AFailedStartLeavesTheLaunchTimeAlone) {
  installClient();
  fs::permissions(clientPath(), fs::perms(0644));  // not a program any more
  long long past = nowSeconds() - 100;
  storeNextLaunch(past);
  InvocationRequest request{11, "JQInvokerUtility", {}};
  EXPECT_EQ(265, Zarvo_JQ_InvokeApplication(&request));
  EXPECT_EQ(std::optional<std::string>(std::to_string(past)), storedNextLaunch());

  fs::remove(clientPath());
  EXPECT_EQ(259, Zarvo_JQ_InvokeApplication(&request));
  EXPECT_EQ(std::optional<std::string>(std::to_string(past)), storedNextLaunch());
}

TEST_F(InvocationTest, TypeFourStartsNothingAndWritesNoInput) {
  installClient();
  InvocationRequest request{4, "KTUpdater", {}};
  EXPECT_EQ(0, Zarvo_JQ_InvokeApplication(&request));
  EXPECT_TRUE(inputFilesIn(sandbox_.temp()).empty());
  EXPECT_FALSE(storedNextLaunch().has_value());
  expectNothingStartedBefore();
}

TEST_F(InvocationTest, FailureStatuses) {
  KDRAppRecord app{"A", "1", "s", "/p", "c"};
  InvocationRequest kdr{13, "JQInvokerUtility", {}};
  kdr.kdrApp = &app;
  InvocationRequest plain{2, "caller", {}};
  InvocationRequest launcherWithoutApps{6, "SA", {}};

  // No client installed.
  EXPECT_EQ(259, Zarvo_JQ_InvokeApplication(&plain));
  EXPECT_EQ(259, Zarvo_JQ_InvokeApplication_KDR(&kdr));
  EXPECT_EQ(259, Zarvo_JQ_InvokeApplication(&launcherWithoutApps));

  // A client that cannot be run, or a launcher without an application to take the account of.
  installClient();
  EXPECT_EQ(265, Zarvo_JQ_InvokeApplication(&launcherWithoutApps));
  fs::permissions(clientPath(), fs::perms(0644));
  EXPECT_EQ(265, Zarvo_JQ_InvokeApplication(&plain));
  EXPECT_EQ(265, Zarvo_JQ_InvokeApplication_KDR(&kdr));

  // Direct calls without the exports' own checks.
  ZarvoJQUpdaterICImpl noRequest(nullptr);
  EXPECT_EQ(257, noRequest.performWF());
  ZarvoJQUpdaterKDRICImpl noApp(&plain);
  EXPECT_EQ(257, noApp.invokeClientForApp(nullptr));
  ZarvoJQUpdaterICImpl ic(&plain);
  EXPECT_EQ(257, ic.invokeClient("", "", "caller", 2, false));
  EXPECT_EQ(257, ic.invokeClient("/x", "", "", 2, false));

  // Whatever the status, the updater semaphore is free again.
  auto semaphore = platform::NamedSemaphore::createOrOpen("ZarvoJQUpdaterCFU", 1, 1);
  ASSERT_NE(nullptr, semaphore);
  EXPECT_EQ(platform::WaitResult::Signaled, semaphore->wait(0ms));
  semaphore->release(1);
  EXPECT_TRUE(waitForRecords(0).empty());
}

TEST_F(InvocationTest, AProductPathThatWouldBreakTheInputFileFails264AndWritesNothing) {
  installClient();
  for (const char* path : {"/opt/vendor\n<forged/>/Product.exe", "/opt/vendor\xff/Product.exe"}) {
    for (int type : {2, 6}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " " << path);
      InvocationAppRecord app{"LEID-1", "21.0", "PRD", "DUMMY_PATH", path, "en_US"};
      InvocationAppRecord* apps[] = {&app, nullptr};
      InvocationRequest request{type, "caller", {}};
      request.apps = apps;
      EXPECT_EQ(264, Zarvo_JQ_InvokeApplication(&request));
    }
  }
  EXPECT_TRUE(inputFilesIn(sandbox_.temp()).empty());
  EXPECT_TRUE(inputFilesIn(publicInputFolder()).empty());
  expectNothingStartedBefore();
}

TEST_F(InvocationTest, ThePublicInputFileNeedsAClientAbove3400) {
  struct Case {
    int type;
    const char* client;
    const char* launcher;
    bool publicCopy;
  };
  const Case cases[] = {
      {2, "3.4.0.0", "9.0.0.0", false}, {2, "3.4.0.1", "1.0.0.0", true},   {2, "3.3.65535.65535", "", false},
      {2, "10.0.0.0", "", true},        {2, "", "9.0.0.0", false},         {6, "6.4.0.40", "3.4.0.0", false},
      {6, "6.4.0.40", "3.4.0.1", true}, {6, "3.4.0.0", "6.4.0.40", false}, {8, "6.4.0.40", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " client " << c.client << " launcher " << c.launcher);
    installClient(c.client, c.launcher);
    fs::remove_all(publicInputFolder());
    fs::remove(recordFile_);
    InvocationRequest request{c.type, "caller", {}};
    int status = Zarvo_JQ_InvokeApplication(&request);
    std::vector<std::string> publicFiles = inputFilesIn(publicInputFolder());
    EXPECT_EQ(c.publicCopy ? 1u : 0u, publicFiles.size());
    if (c.type == 2) {
      EXPECT_EQ(0, status);
      std::vector<zjqstandin::Record> records = waitForRecords(1);
      ASSERT_EQ(1u, records.size());
      const std::vector<std::string>& args = records[0].args;
      ASSERT_EQ(c.publicCopy ? 4u : 3u, args.size());
      if (c.publicCopy) {
        EXPECT_EQ("--xmlFilePath2=" + publicFiles[0], args[3]);
      }
    } else {
      EXPECT_EQ(265, status);  // no application record: no account to start the launcher in
    }
  }
}

// --- As root: the account the launcher is started in --------------------------------------------------

class LauncherAccountTest : public InvocationTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "starting programs in other accounts needs root";
    }
    InvocationTest::SetUp();
  }

  // The file lies in the account's input folder and belongs to that account alone.
  static void expectInputOfAccount(const std::string& path, uid_t uid) {
    fs::path folder = fs::path(platform::folderPath(platform::Folder::AccountInput)) / std::to_string(uid);
    EXPECT_EQ(folder, fs::path(path).parent_path());
    struct stat info {};
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(uid, info.st_uid);
    EXPECT_EQ(0600u, info.st_mode & 07777);
    ASSERT_EQ(0, stat(folder.c_str(), &info));
    EXPECT_EQ(uid, info.st_uid);
    EXPECT_EQ(0700u, info.st_mode & 07777);
  }
};

TEST_F(LauncherAccountTest, TheLauncherRunsInTheAccountOfTheProductOrElseOfTheShell) {
  struct Process {
    const char* folder;
    const char* name;
    uid_t uid;
  };
  struct Case {
    const char* name;
    std::vector<Process> running;
    int expectedIndex;  // the process whose account and session the launcher gets; -1: none
  };
  const std::vector<Case> cases = {
      {"product as nobody, shell as daemon",
       {{"shell", kShellName.c_str(), kDaemon}, {"vendor", "Product.exe", kNobody}},
       1},
      {"product not running", {{"shell", kShellName.c_str(), kNobody}}, 0},
      {"same name from another folder",
       {{"elsewhere", "Product.exe", kDaemon}, {"shell", kShellName.c_str(), kNobody}},
       1},
      {"name differs in case only", {{"vendor", "product.exe", kDaemon}, {"shell", kShellName.c_str(), kNobody}}, 1},
      {"neither product nor shell", {{"vendor", "product.exe", kNobody}}, -1},
  };
  writeSettings("updater.shellProcessName = " + kShellName + "\n");
  installClient();
  const std::string productPath = (sandbox_.root() / "vendor" / "Product.exe").string();
  InvocationAppRecord app{"LEID-1", "21.0", "PRD", "DUMMY_PATH", productPath.c_str(), "en_US"};
  InvocationAppRecord* apps[] = {&app, nullptr};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(recordFile_);
    std::vector<std::unique_ptr<RunningProgram>> programs;
    for (size_t i = 0; i < c.running.size(); ++i) {
      const Process& p = c.running[i];
      programs.push_back(std::make_unique<RunningProgram>(
          product(p.folder, p.name), p.uid,
          std::vector<std::string>{"DISPLAY=:" + std::to_string(40 + i),
                                   "XDG_RUNTIME_DIR=/run/user/test" + std::to_string(i), "HOME=/wrong",
                                   "PATH=/usr/bin", std::string(zjqstandin::kRecordVariable) + "=" + recordFile_}));
    }
    InvocationRequest request{6, "SA", {}};
    request.apps = apps;
    int status = Zarvo_JQ_InvokeApplication(&request);
    if (c.expectedIndex < 0) {
      EXPECT_EQ(265, status);
      continue;
    }
    ASSERT_EQ(0, status);
    std::vector<zjqstandin::Record> records = waitForRecords(1);
    ASSERT_EQ(1u, records.size());
    const zjqstandin::Record& run = records[0];
    uid_t uid = c.running[static_cast<size_t>(c.expectedIndex)].uid;
    EXPECT_EQ("Zarvo Solvane Launcher.exe", run.program);
    EXPECT_EQ(launcherPath(), run.args.at(0));
    EXPECT_EQ(static_cast<long>(uid), run.uid);
    EXPECT_EQ(static_cast<long>(uid), run.euid);
    EXPECT_EQ(clientFolder_, run.cwd);
    EXPECT_EQ(":" + std::to_string(40 + c.expectedIndex), run.envValue("DISPLAY").value_or(""));
    EXPECT_EQ("/run/user/test" + std::to_string(c.expectedIndex), run.envValue("XDG_RUNTIME_DIR").value_or(""));
    EXPECT_EQ(uid == kNobody ? "nobody" : "daemon", run.envValue("USER").value_or(""));
    EXPECT_EQ(uid == kNobody ? "/nonexistent" : "/usr/sbin", run.envValue("HOME").value_or(""));
    EXPECT_EQ("--workflowInitiator=SA", run.args.at(2));
    // Both input files are the launcher's to read: the first one in its account's own input folder.
    ASSERT_EQ(2u, run.inputs.size());
    EXPECT_EQ("--xmlFilePath2", run.inputs[1].option);
    for (const zjqstandin::InputFile& input : run.inputs) {
      SCOPED_TRACE(input.option);
      ASSERT_TRUE(input.data.has_value()) << input.path << ": " << input.error;
      EXPECT_NE(std::string::npos, input.data->find("<leid>LEID-1</leid>"));
      EXPECT_NE(std::string::npos, input.data->find("<CallerId>6</CallerId>"));
    }
    expectInputOfAccount(run.inputs[0].path, uid);
  }
}

TEST_F(LauncherAccountTest, ALauncherAtOrBelow3400StillReadsItsOnlyInputFile) {
  installClient("6.4.0.40", "3.4.0.0");
  const std::string productPath = product("vendor", "Product.exe");
  RunningProgram running(productPath, kNobody,
                         {"DISPLAY=:7", std::string(zjqstandin::kRecordVariable) + "=" + recordFile_});
  InvocationAppRecord app{"LEID-7", "21.0", "PRD", "DUMMY_PATH", productPath.c_str(), "en_US"};
  InvocationAppRecord* apps[] = {&app, nullptr};
  InvocationRequest request{6, "SA", {}};
  request.apps = apps;
  ASSERT_EQ(0, Zarvo_JQ_InvokeApplication(&request));

  std::vector<zjqstandin::Record> records = waitForRecords(1);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(static_cast<long>(kNobody), records[0].uid);
  EXPECT_EQ(3u, records[0].args.size()) << "no public copy for this launcher";
  ASSERT_EQ(1u, records[0].inputs.size());
  ASSERT_TRUE(records[0].inputs[0].data.has_value()) << records[0].inputs[0].error;
  EXPECT_NE(std::string::npos, records[0].inputs[0].data->find("<leid>LEID-7</leid>"));
  expectInputOfAccount(records[0].inputs[0].path, kNobody);
  EXPECT_TRUE(inputFilesIn(sandbox_.temp()).empty()) << "nothing in root's own temp folder";
}

TEST_F(LauncherAccountTest, AKnownProductAccountOnlyTakesAShellOfThatAccount) {
  writeSettings("updater.shellProcessName = " + kShellName + "\n");
  std::string shellPath = product("shell", kShellName);
  RunningProgram first(shellPath, kNobody, {"DISPLAY=:1"});
  RunningProgram second(shellPath, kDaemon, {"DISPLAY=:2"});

  pid_t found = 0;
  ASSERT_TRUE(ZarvoJQClientLaunch::findProcessByName("/any/Product.exe", found, true));
  EXPECT_EQ(first.pid(), found);
  std::int64_t created = 0;
  ASSERT_TRUE(ZarvoJQClientLaunch::findProcessByName("/any/Product.exe", found, true, kDaemon, &created));
  EXPECT_EQ(second.pid(), found);
  std::optional<platform::ProcessInfo> secondInfo = platform::readProcess(second.pid());
  ASSERT_TRUE(secondInfo);
  EXPECT_EQ(secondInfo->creationTimeMs, created);
  // A process found earlier is known by its creation time: another one with its id is refused.
  EXPECT_FALSE(ZarvoJQClientLaunch::startInAccountOf(found, {{"/bin/true"}, "\"/bin/true\""}, "/", created - 10));
  EXPECT_FALSE(ZarvoJQClientLaunch::findProcessByName("/any/Product.exe", found, true, uid_t{4242}));

  EXPECT_TRUE(ZarvoJQClientLaunch::processImagePathMatches(first.pid(), shellPath));
  EXPECT_FALSE(ZarvoJQClientLaunch::processImagePathMatches(first.pid(), shellPath + "x"));
  EXPECT_EQ(std::optional<uid_t>(kNobody), ZarvoJQClientLaunch::accountOfRunningProgram(shellPath));
}

// --- Without a check in the process --------------------------------------------------------------------

// Runs in a fresh process (the death-test child), where no local check has left its record.
// Exit codes carry 8 bits: the status goes to stderr.
int invokeWithoutCheck() {
  zjqtest::Sandbox sandbox;
  std::string folder = ZarvoJQClientPaths::clientFolder(nullptr, false);
  fs::copy_file(kStandinClient, folder + "/ZarvoJQClient.exe");
  InvocationRequest request{11, "JQInvokerUtility", {}};
  int status = Zarvo_JQ_InvokeApplication(&request);
  if (!inputFilesIn(sandbox.temp()).empty()) return 1;
  if (storedNextLaunch().has_value()) return 2;
  std::fprintf(stderr, "status %d\n", status);
  return 0;
}

TEST(InvocationWithoutCheckDeathTest, NoCallbackDataAnswers264) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(invokeWithoutCheck()), ::testing::ExitedWithCode(0), "status 264\n");
}

}  // namespace
