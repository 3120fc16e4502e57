// The local check of the installed client and the callback record it leaves.
#include "check_recorder.h"
#include "tests/support/sandbox.h"
#include "updater/callback_data.h"
#include "updater/cfu_impl.h"

#include "platform/named_semaphore.h"
#include "tests/platform/forked_child.h"
#include "updater/semaphore_wait.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>

namespace {

using zjqtest::CheckRecorder;

class CfuTest : public ::testing::Test {
 protected:
  void SetUp() override { CheckRecorder::instance().reset(); }
  void TearDown() override { EXPECT_TRUE(zjqtest::checkWorkersIdle()); }

  std::filesystem::path clientFolder() const { return sandbox_.root() / "opt" / "Zarvo" / "ZarvoJQClient"; }

  // An executable that carries no signature.
  void installUnsignedClient() const {
    std::filesystem::create_directories(clientFolder());
    std::ofstream(clientFolder() / "ZarvoJQClient.exe") << "not a signed client";
    std::ofstream(clientFolder() / "Zarvo Solvane Launcher.exe") << "not a signed launcher";
  }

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

  zjqtest::Sandbox sandbox_;
};

TEST_F(CfuTest, NoClientGives259InEveryLocalMode) {
  for (std::int32_t mode : {9, 7, 8, 0, 1}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(UpdaterStatus_JQClientMissing, checkStatus(mode));
  }
  EXPECT_TRUE(std::filesystem::is_directory(clientFolder())) << "the client folder is made on the way";
}

TEST_F(CfuTest, ModeOneLooksOnlyBesideTheLoadedUpdaterLibrary) {
  installUnsignedClient();  // present in the common folder, but this test binary has no updater library
  EXPECT_EQ(UpdaterStatus_JQClientMissing, checkStatus(1));
}

// Exit codes of the child that loads the library.
enum ModeOneChildResult { kFoundInvalidClient, kNotLoaded, kNoEntryPoint, kNotStarted, kWrongStatus, kNotReleased };

// Loads `library`, runs a mode-1 check through it and tells what came back.
int checkModeOneThrough(const std::filesystem::path& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return kNotLoaded;
  auto check = reinterpret_cast<decltype(&Zarvo_JQ_GetLatestJQApplication)>(
      dlsym(handle, "Zarvo_JQ_GetLatestJQApplication"));
  auto observer = platform::NamedSemaphore::createOrOpen(kUpdaterSemaphoreName, 1, 1);
  if (!check || !observer) return kNoEntryPoint;
  UpdaterRequest request{1, "CfuTest", "1.0", nullptr, nullptr, nullptr};
  if (check(&request, CheckRecorder::callback) != UpdaterStatus_WaitForCallback) return kNotStarted;
  if (CheckRecorder::instance().waitFor(1) != std::vector<std::int32_t>{UpdaterStatus_JQClientInvalid})
    return kWrongStatus;
  // The library's worker is done once it has given the semaphore back.
  if (observer->wait(std::chrono::seconds(10)) != platform::WaitResult::Signaled) return kNotReleased;
  return kFoundInvalidClient;
}

TEST_F(CfuTest, ModeOneFindsTheClientBesideALoadedUpdaterLibrary) {
  // A copy of the library in its own folder with an (unsigned) client beside it, loaded in a child so
  // that this process never has the library loaded.
  std::filesystem::path folder = sandbox_.root() / "module";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::string(ZJQ_BUILD_DIR) + "/updater/libZarvoJQUpdater.so",
                             folder / "libZarvoJQUpdater.so");
  std::ofstream(folder / "ZarvoJQClient.exe") << "not a signed client";
  zjqtest::ForkedChild child([&] { return checkModeOneThrough(folder / "libZarvoJQUpdater.so"); });
  EXPECT_EQ(kFoundInvalidClient, child.wait(std::chrono::seconds(30)));
}

TEST_F(CfuTest, AnUnsignedClientIsInvalidAndLeavesTheCallbackRecord) {
  installUnsignedClient();
  setCallbackData("1.2.3.4", "6.4.0.40");
  for (std::int32_t mode : {9, 7, 8}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(UpdaterStatus_JQClientInvalid, checkStatus(mode));
  }
  std::optional<CallbackData> record = copyCallbackData();
  ASSERT_TRUE(record);
  EXPECT_STREQ("1.2.3.4", record->clientVersion);
}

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
