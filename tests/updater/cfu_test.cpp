// The local check of the installed client and the callback record it leaves.
#include "check_recorder.h"
#include "tests/support/client_folder.h"
#include "tests/support/log_lines.h"
#include "tests/support/sandbox.h"
#include "updater/callback_data.h"
#include "updater/cfu_impl.h"
#include "updater/client_health_util.h"

#include "platform/sync/named_semaphore.h"
#include "tests/platform/forked_child.h"
#include "updater/semaphore_wait.h"
#include "zarvojq/tyx.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using zjqtest::CheckRecorder;
using zjqtest::ClientFolderTemplate;

constexpr const char* kLauncher = "Zarvo Solvane Launcher.exe";
constexpr const char* kClientInvalid = "Client application invalid";
constexpr const char* kSanitizationFailed = "Local client executable sanitization failed";

class CfuTest : public ::testing::Test {
 protected:
  void SetUp() override { CheckRecorder::instance().reset(); }
  void TearDown() override { EXPECT_TRUE(zjqtest::checkWorkersIdle()); }

  fs::path clientFolder() const { return sandbox_.root() / "opt" / "Zarvo" / "ZarvoJQClient"; }

  std::int32_t checkStatus(std::int32_t mode) {
    CheckRecorder::instance().reset();
    UpdaterRequest request{mode, "CfuTest", "1.0", nullptr, nullptr, nullptr};
    auto check = std::make_shared<ZarvoJQUpdaterCFUImpl>(&request, CheckRecorder::callback);
    EXPECT_EQ(UpdaterStatus_WaitForCallback, check->performWF());
    std::vector<std::int32_t> statuses = CheckRecorder::instance().waitFor(1);
    EXPECT_TRUE(zjqtest::checkWorkersIdle());
    EXPECT_EQ(1u, CheckRecorder::instance().statuses().size());
    return statuses.empty() ? -1 : statuses.front();
  }

  // The messages of the check's error lines logged since the last call.
  std::vector<std::string> newErrorMessages() {
    return zjqtest::messagesOf(log_.newLines(), "ZarvoJQUpdaterCFU", "[ERROR]");
  }

  zjqtest::Sandbox sandbox_;
  zjqtest::LogTail log_{sandbox_.temp() + "/zarvojq.log"};
};

TEST_F(CfuTest, NoClientGives259InEveryLocalMode) {
  for (std::int32_t mode : {9, 7, 8, 0, 1}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(UpdaterStatus_JQClientMissing, checkStatus(mode));
    EXPECT_EQ(std::vector<std::string>{"Client executable missing"}, newErrorMessages());
  }
  EXPECT_TRUE(fs::is_directory(clientFolder())) << "the client folder is made on the way";
}

TEST_F(CfuTest, TheServiceClientLogsIntoTheUpdaterLogOnceACheckIsMade) {
  UpdaterRequest request{6, "CfuTest", "1.0", nullptr, nullptr, nullptr};
  auto check = std::make_shared<ZarvoJQUpdaterCFUImpl>(&request, CheckRecorder::callback);
  log_.newLines();
  TYXSession* session = TYX_CreateSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(TYX_CloseSession(session), 0);
  TYX_SetLoggingMethod(nullptr);
  EXPECT_EQ(zjqtest::messagesOf(log_.newLines(), "ZarvoJQTYXWrapper"),
            (std::vector<std::string>{"ZarvoTYXClient 1.0 Release (build 1.0.6.3) initializing session...",
                                      "Closing ZarvoTYXClient 1.0 Release (build 1.0.6.3) session."}));
}

// Exit codes of the child that runs a mode-1 check through a loaded library: the index of the status
// in kChildStatuses, or one of the failures.
constexpr std::array<std::int32_t, 3> kChildStatuses = {UpdaterStatus_Success, UpdaterStatus_JQClientMissing,
                                                         UpdaterStatus_JQClientInvalid};
enum ModeOneChildFailure { kNotLoaded = 10, kNoEntryPoint, kNotStarted, kNoCallback, kOtherStatus, kNotReleased };

// Loads `library`, runs a mode-1 check through it and tells what came back.
int checkModeOneThrough(const fs::path& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return kNotLoaded;
  auto check = reinterpret_cast<decltype(&Zarvo_JQ_GetLatestJQApplication)>(
      dlsym(handle, "Zarvo_JQ_GetLatestJQApplication"));
  auto observer = platform::NamedSemaphore::createOrOpen(kUpdaterSemaphoreName, 1, 1);
  if (!check || !observer) return kNoEntryPoint;
  CheckRecorder::instance().reset();  // forget what the parent heard before the fork
  UpdaterRequest request{1, "CfuTest", "1.0", nullptr, nullptr, nullptr};
  if (check(&request, CheckRecorder::callback) != UpdaterStatus_WaitForCallback) return kNotStarted;
  std::vector<std::int32_t> statuses = CheckRecorder::instance().waitFor(1);
  if (statuses.size() != 1) return kNoCallback;
  // The library's worker is done once it has given the semaphore back.
  if (observer->wait(std::chrono::seconds(10)) != platform::WaitResult::Signaled) return kNotReleased;
  for (size_t index = 0; index < kChildStatuses.size(); ++index)
    if (statuses[0] == kChildStatuses[index]) return static_cast<int>(index);
  return kOtherStatus;
}

// A copy of the library in `folder`, loaded in a child so that this process never has it loaded; the
// status of a mode-1 check through it, or -1 with a failure added.
std::int32_t modeOneStatusThroughLibraryIn(const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(std::string(ZJQ_BUILD_DIR) + "/updater/libZarvoJQUpdater.so", folder / "libZarvoJQUpdater.so");
  zjqtest::ForkedChild child([&] { return checkModeOneThrough(folder / "libZarvoJQUpdater.so"); });
  int result = child.wait(std::chrono::seconds(30));
  if (result >= 0 && static_cast<size_t>(result) < kChildStatuses.size()) return kChildStatuses[result];
  ADD_FAILURE() << "the mode-1 child failed with " << result;
  return -1;
}

enum UnloadChildFailure { kUnloadNotLoaded = 1, kUnloadNotStarted, kUnloadNoCallback, kUnloadNotReleased };

// Loads `library`, starts a check that waits for the semaphore, unloads the library, says 'u' and
// then waits for the check's end: the worker goes on in the library's code after the unload.
int checkAcrossAnUnload(const fs::path& library, const zjqtest::SignalPipe& unloaded) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto check = handle ? reinterpret_cast<decltype(&Zarvo_JQ_GetLatestJQApplication)>(
                            dlsym(handle, "Zarvo_JQ_GetLatestJQApplication"))
                      : nullptr;
  auto observer = platform::NamedSemaphore::createOrOpen(kUpdaterSemaphoreName, 1, 1);
  if (!check || !observer) return kUnloadNotLoaded;
  CheckRecorder::instance().reset();
  UpdaterRequest request{9, "CfuTest", "1.0", nullptr, nullptr, nullptr};
  if (check(&request, CheckRecorder::callback) != UpdaterStatus_WaitForCallback) return kUnloadNotStarted;
  dlclose(handle);
  unloaded.send('u');
  if (CheckRecorder::instance().waitFor(1, std::chrono::seconds(30)).size() != 1) return kUnloadNoCallback;
  if (observer->wait(std::chrono::seconds(10)) != platform::WaitResult::Signaled) return kUnloadNotReleased;
  return 0;
}

TEST_F(CfuTest, AnUnloadWhileACheckWaitsForTheSemaphoreLeavesTheWorkersCode) {
  // The exit wait of an unload is short, so an unmapping library would be gone while the worker waits.
  sandbox_.writeSettings("updater.workerExitWaitMs = 100\nupdater.semaphoreWaitMs = 60000\n");
  fs::path folder = sandbox_.root() / "loaded";
  fs::create_directories(folder);
  fs::copy_file(std::string(ZJQ_BUILD_DIR) + "/updater/libZarvoJQUpdater.so", folder / "libZarvoJQUpdater.so");
  auto holder = platform::NamedSemaphore::createOrOpen(kUpdaterSemaphoreName, 1, 1);
  ASSERT_TRUE(holder);
  ASSERT_EQ(platform::WaitResult::Signaled, holder->wait(std::chrono::milliseconds(0)));

  zjqtest::SignalPipe unloaded;
  zjqtest::ForkedChild child([&] { return checkAcrossAnUnload(folder / "libZarvoJQUpdater.so", unloaded); });
  ASSERT_EQ(unloaded.receive(std::chrono::seconds(30)), 'u') << "child ended with " << child.wait();
  ASSERT_TRUE(holder->release());
  EXPECT_EQ(0, child.wait(std::chrono::seconds(40))) << "the worker crashed in unmapped code";
}

TEST_F(CfuTest, ModeOneFindsTheClientBesideALoadedUpdaterLibraryOnly) {
  fs::create_directories(clientFolder());
  std::ofstream(clientFolder() / "ZarvoJQClient.exe") << "not a signed client";
  EXPECT_EQ(UpdaterStatus_JQClientMissing, checkStatus(1)) << "this test binary has no updater library";

  fs::path module = sandbox_.root() / "module";
  fs::create_directories(module);
  std::ofstream(module / "ZarvoJQClient.exe") << "not a signed client";
  EXPECT_EQ(UpdaterStatus_JQClientInvalid, modeOneStatusThroughLibraryIn(module));
}

// The local check of a real signed client folder, changed as each case says, in the local modes.
enum class FolderChange { None, UnsignedLauncher, MissingHealthCheckFile, UnsignedClient };

constexpr std::array<std::int32_t, 4> kLocalModes = {9, 7, 8, 1};

struct LocalCheckCase {
  const char* label;
  FolderChange change;
  std::array<std::int32_t, kLocalModes.size()> statusByMode;
  std::vector<std::string> failureLines;  // the check's error lines in a mode that fails; none in the others
};

void PrintTo(const LocalCheckCase& c, std::ostream* out) { *out << c.label; }

class CfuLocalCheckTest : public CfuTest, public ::testing::WithParamInterface<LocalCheckCase> {
 protected:
  // Made before any test's sandbox exists, so it lives outside them.
  static void SetUpTestSuite() { ClientFolderTemplate::instance(); }

  void SetUp() override {
    CfuTest::SetUp();
    const ClientFolderTemplate& source = ClientFolderTemplate::instance();
    ASSERT_TRUE(source.ready()) << source.failure();
    sandbox_.writeSettings(source.trustSettings());
    ASSERT_EQ(clientFolder().string(), ZarvoJQClientHealthUtil::getClientFolder());
    source.copyTo(clientFolder());
    applyChange(GetParam().change);
  }

  void applyChange(FolderChange change) const {
    switch (change) {
      case FolderChange::None: break;
      case FolderChange::UnsignedLauncher: replaceWithUnsignedCopy(kLauncher); break;
      case FolderChange::MissingHealthCheckFile: fs::remove(clientFolder() / "libcef.dll"); break;
      case FolderChange::UnsignedClient: replaceWithUnsignedCopy("ZarvoJQClient.exe"); break;
    }
  }

  void replaceWithUnsignedCopy(const std::string& name) const {
    fs::copy_file(ClientFolderTemplate::instance().unsignedCopyOf(name), clientFolder() / name,
                  fs::copy_options::overwrite_existing);
  }
};

TEST_P(CfuLocalCheckTest, StatusAndCallbackRecordInEveryLocalMode) {
  const LocalCheckCase& c = GetParam();
  // A signed client replaces the record, whatever the health check says; an unsigned one leaves it.
  const bool replacesRecord = c.change != FolderChange::UnsignedClient;
  for (size_t index = 0; index < kLocalModes.size(); ++index) {
    const std::int32_t mode = kLocalModes[index];
    SCOPED_TRACE(mode);
    if (mode == 1) {
      // The library copy's folder holds the same client folder. Its record lives in the child's copy
      // of the library, so only the status shows here.
      fs::path module = sandbox_.root() / "module";
      fs::copy(clientFolder(), module, fs::copy_options::recursive);
      EXPECT_EQ(c.statusByMode[index], modeOneStatusThroughLibraryIn(module));
    } else {
      setCallbackData("1.2.3.4", "0.0.0.1");
      EXPECT_EQ(c.statusByMode[index], checkStatus(mode));
      std::optional<CallbackData> record = copyCallbackData();
      ASSERT_TRUE(record);
      EXPECT_STREQ(replacesRecord ? ClientFolderTemplate::kClientVersion : "1.2.3.4", record->clientVersion);
      EXPECT_STREQ(replacesRecord ? "6.4.0.40" : "0.0.0.1", record->updaterVersion);
      EXPECT_EQ(1, record->valid);
    }
    const bool failed = c.statusByMode[index] != UpdaterStatus_Success;
    EXPECT_EQ(failed ? c.failureLines : std::vector<std::string>{}, newErrorMessages());
  }
}

// Statuses in the order of kLocalModes: 9 (invoker), 7 (service), 8, 1 (beside the library).
INSTANTIATE_TEST_SUITE_P(
    SignedClientFolder, CfuLocalCheckTest,
    ::testing::Values(LocalCheckCase{"Complete", FolderChange::None, {0, 0, 0, 0}, {}},
                      LocalCheckCase{"UnsignedLauncher", FolderChange::UnsignedLauncher, {0, 260, 260, 0},
                                     {kSanitizationFailed}},
                      LocalCheckCase{"MissingHealthCheckFile", FolderChange::MissingHealthCheckFile,
                                     {260, 260, 260, 260}, {kSanitizationFailed}},
                      LocalCheckCase{"UnsignedClient", FolderChange::UnsignedClient, {260, 260, 260, 260},
                                     {kClientInvalid, kSanitizationFailed}}),
    [](const ::testing::TestParamInfo<LocalCheckCase>& info) { return std::string(info.param.label); });

TEST(CallbackDataTest, TextsAreCutToTheirFieldsAndTheRecordIsValid) {
  setCallbackData("65535.65535.65535.65535", "6.4.0.40");
  std::optional<CallbackData> record = copyCallbackData();
  ASSERT_TRUE(record);
  EXPECT_STREQ("65535.65535.655", record->clientVersion);
  EXPECT_STREQ("6.4.0.40", record->updaterVersion);
  EXPECT_EQ(1, record->valid);
  setCallbackData("", "6.4.0.40");
  EXPECT_STREQ("", copyCallbackData()->clientVersion);
}

}  // namespace
