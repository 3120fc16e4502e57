// The Zarvo_JQ_* entry points: argument checks, the callback contract and the kept-object slots.
#include "zarvojq/updater.h"

#include "check_recorder.h"
#include "platform/sync/named_semaphore.h"
#include "tests/e2e/program_run.h"
#include "tests/support/sandbox.h"
#include "updater/callback_data.h"
#include "updater/cfu_impl.h"
#include "updater/kept_objects.h"
#include "updater/semaphore_wait.h"
#include "updater/updater_status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using KeptObjects::Slot;
using zjqtest::CheckRecorder;

UpdaterRequest checkRequest(std::int32_t mode) {
  return UpdaterRequest{mode, "ExportsTest", "1.0", nullptr, nullptr, nullptr};
}

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A full update reaches no service: a port nobody listens on.
    sandbox_.writeSettings("serviceClient.mainHost = 127.0.0.1:1\n");
    CheckRecorder::instance().reset();
  }
  void TearDown() override {
    CheckRecorder::instance().releaseHeld();
    EXPECT_TRUE(zjqtest::checkWorkersIdle());
  }

  zjqtest::Sandbox sandbox_;  // no client installed
};

struct InvalidCheck {
  const char* name;
  UpdaterRequest request;
  bool nullRequest;
  bool nullCallback;
};

TEST_F(ExportsTest, InvalidCheckRequestsAnswer257WithoutCallbackOrSlotChange) {
  const InvalidCheck cases[] = {
      {"null request", checkRequest(9), true, false},
      {"null callback", checkRequest(9), false, true},
      {"null caller name", {9, nullptr, "1.0", nullptr, nullptr, nullptr}, false, false},
      {"empty caller name", {9, "", "1.0", nullptr, nullptr, nullptr}, false, false},
      {"null caller version", {9, "ExportsTest", nullptr, nullptr, nullptr, nullptr}, false, false},
      {"empty caller version", {9, "ExportsTest", "", nullptr, nullptr, nullptr}, false, false},
      {"mode 255", checkRequest(255), false, false},
      {"mode 255 and full-update paths", {255, "ExportsTest", "1.0", "/p.zip", "/c.exe", "x"}, false, false},
  };
  KeptObjects::Object checkBefore = KeptObjects::kept(Slot::Check);
  KeptObjects::Object fullBefore = KeptObjects::kept(Slot::FullUpdate);
  for (const InvalidCheck& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UpdaterStatus_InputParamError,
              Zarvo_JQ_GetLatestJQApplication(c.nullRequest ? nullptr : &c.request,
                                              c.nullCallback ? nullptr : CheckRecorder::callback));
    EXPECT_TRUE(CheckWorkers::instance().waitUntilIdle(0ms)) << "a worker was started";
    EXPECT_EQ(checkBefore, KeptObjects::kept(Slot::Check));
    EXPECT_EQ(fullBefore, KeptObjects::kept(Slot::FullUpdate));
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(CheckRecorder::instance().statuses().empty());
}

TEST_F(ExportsTest, ValidCheckAnswers258ThenExactlyOneCallbackAndIsKept) {
  UpdaterRequest request = checkRequest(9);
  ASSERT_EQ(UpdaterStatus_WaitForCallback, Zarvo_JQ_GetLatestJQApplication(&request, CheckRecorder::callback));
  KeptObjects::Object first = KeptObjects::kept(Slot::Check);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(std::vector<std::int32_t>{UpdaterStatus_JQClientMissing}, CheckRecorder::instance().waitFor(1));
  ASSERT_TRUE(zjqtest::checkWorkersIdle());
  EXPECT_EQ(1u, CheckRecorder::instance().statuses().size());

  // The next check replaces the kept object; the first one is gone once its worker has ended.
  std::weak_ptr<ZarvoJQUpdaterImplNS::ZarvoJQUpdaterImpl> firstWeak = first;
  first.reset();
  ASSERT_EQ(UpdaterStatus_WaitForCallback, Zarvo_JQ_GetLatestJQApplication(&request, CheckRecorder::callback));
  EXPECT_EQ(2u, CheckRecorder::instance().waitFor(2).size());
  ASSERT_TRUE(zjqtest::checkWorkersIdle());
  EXPECT_TRUE(firstWeak.expired());
  EXPECT_NE(nullptr, KeptObjects::kept(Slot::Check));
}

TEST_F(ExportsTest, TheCallerMayFreeTheRequestWhenTheCallReturns) {
  std::string callerName = "Caller";
  std::string callerVersion = "2.0";
  auto request = std::make_unique<UpdaterRequest>(
      UpdaterRequest{9, callerName.c_str(), callerVersion.c_str(), nullptr, nullptr, nullptr});
  CheckRecorder::instance().holdCallbacks();
  ASSERT_EQ(UpdaterStatus_WaitForCallback,
            Zarvo_JQ_GetLatestJQApplication(request.get(), CheckRecorder::callback));
  request.reset();
  callerName.assign(64, 'x');
  callerVersion.clear();
  CheckRecorder::instance().releaseHeld();
  EXPECT_EQ(std::vector<std::int32_t>{UpdaterStatus_JQClientMissing}, CheckRecorder::instance().waitFor(1));
}

TEST_F(ExportsTest, FullUpdateIsKeptTakesPathsAndIsReleasedOnce) {
  Zarvo_JQ_ReleaseRef();
  ASSERT_EQ(nullptr, KeptObjects::kept(Slot::FullUpdate));
  Zarvo_JQ_SetDownloadPath("/nowhere.zip");  // no mode-6 object: nothing happens
  Zarvo_JQ_ReleaseRef();

  UpdaterRequest request = checkRequest(6);
  ASSERT_EQ(UpdaterStatus_WaitForCallback, Zarvo_JQ_GetLatestJQApplication(&request, CheckRecorder::callback));
  auto object = std::dynamic_pointer_cast<ZarvoJQUpdaterCFUImpl>(KeptObjects::kept(Slot::FullUpdate));
  ASSERT_NE(nullptr, object);
  // No client installed, and the unreachable service gives none to fetch.
  EXPECT_EQ(std::vector<std::int32_t>{UpdaterStatus_JQClientMissing}, CheckRecorder::instance().waitFor(1));

  Zarvo_JQ_SetDownloadPath("/var/pkg.zip");
  Zarvo_JQ_SetInstallPath("/opt/client");
  Zarvo_JQ_SetInstallPath(nullptr);
  EXPECT_EQ("/var/pkg.zip", object->downloadPath());
  EXPECT_EQ("/opt/client", object->installPath());

  auto check = std::dynamic_pointer_cast<ZarvoJQUpdaterCFUImpl>(KeptObjects::kept(Slot::Check));
  std::weak_ptr<ZarvoJQUpdaterCFUImpl> released = object;
  object.reset();
  Zarvo_JQ_ReleaseRef();
  ASSERT_TRUE(zjqtest::checkWorkersIdle());
  EXPECT_TRUE(released.expired());
  EXPECT_EQ(nullptr, KeptObjects::kept(Slot::FullUpdate));
  Zarvo_JQ_ReleaseRef();
  EXPECT_EQ(nullptr, KeptObjects::kept(Slot::FullUpdate));
  // Neither the release nor the paths reach the check slot.
  EXPECT_EQ(check, KeptObjects::kept(Slot::Check));
  if (check) {
    EXPECT_EQ("", check->downloadPath());
  }
}

TEST_F(ExportsTest, ReplacedObjectsLiveUntilTheirWaitingWorkersEnd) {
  sandbox_.writeSettings("updater.semaphoreWaitMs = 60000\n");
  auto holder = platform::NamedSemaphore::createOrOpen(kUpdaterSemaphoreName, 1, 1);
  ASSERT_NE(nullptr, holder);
  ASSERT_EQ(platform::WaitResult::Signaled, holder->wait(0ms));

  UpdaterRequest request = checkRequest(9);
  ASSERT_EQ(UpdaterStatus_WaitForCallback, Zarvo_JQ_GetLatestJQApplication(&request, CheckRecorder::callback));
  std::weak_ptr<ZarvoJQUpdaterImplNS::ZarvoJQUpdaterImpl> first = KeptObjects::kept(Slot::Check);
  ASSERT_EQ(UpdaterStatus_WaitForCallback, Zarvo_JQ_GetLatestJQApplication(&request, CheckRecorder::callback));
  ASSERT_NE(first.lock(), KeptObjects::kept(Slot::Check));
  request = checkRequest(6);
  ASSERT_EQ(UpdaterStatus_WaitForCallback, Zarvo_JQ_GetLatestJQApplication(&request, CheckRecorder::callback));
  Zarvo_JQ_ReleaseRef();  // the mode-6 object too, while its worker waits

  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(CheckRecorder::instance().statuses().empty()) << "a worker ran without the semaphore";
  EXPECT_FALSE(first.expired()) << "the replaced object went while its worker still waits";

  ASSERT_TRUE(holder->release(1));
  std::vector<std::int32_t> statuses = CheckRecorder::instance().waitFor(3);
  ASSERT_EQ(3u, statuses.size());
  ASSERT_TRUE(zjqtest::checkWorkersIdle());
  EXPECT_TRUE(first.expired());
  std::sort(statuses.begin(), statuses.end());
  // No client: the local checks miss it, and the full update finds no service to fetch one from.
  EXPECT_EQ((std::vector<std::int32_t>{UpdaterStatus_JQClientMissing, UpdaterStatus_JQClientMissing,
                                       UpdaterStatus_JQClientMissing}),
            statuses);
}

TEST_F(ExportsTest, InvocationsCheckTheirRecordsThenRunTheirWorkflow) {
  EXPECT_EQ(UpdaterStatus_InputParamError, Zarvo_JQ_InvokeApplication(nullptr));
  InvocationRequest noCaller{};
  noCaller.type = 11;
  EXPECT_EQ(UpdaterStatus_InputParamError, Zarvo_JQ_InvokeApplication(&noCaller));

  InvocationRequest plain{};
  plain.type = 11;
  plain.callerName = "ExportsTest";
  plain.apps = nullptr;  // no application list is accepted
  // With the record of a passed check the input file is written; then the missing client stops it.
  setCallbackData("6.4.0.40", "6.4.0.40");
  EXPECT_EQ(UpdaterStatus_JQClientMissing, Zarvo_JQ_InvokeApplication(&plain));

  InvocationRequest kdr{};
  kdr.type = 13;
  kdr.callerName = "ExportsTest";
  kdr.kdrApp = nullptr;
  EXPECT_EQ(UpdaterStatus_InputParamError, Zarvo_JQ_InvokeApplication_KDR(&kdr));
  EXPECT_EQ(UpdaterStatus_InputParamError, Zarvo_JQ_InvokeApplication_KDR(nullptr));
  KDRAppRecord record{"id", "1", "scope", "/path", "10"};
  kdr.kdrApp = &record;
  EXPECT_EQ(UpdaterStatus_JQClientMissing, Zarvo_JQ_InvokeApplication_KDR(&kdr));
}

// Runs in a fresh process (the death-test child), where no check has left its record.
// Exit codes carry 8 bits: the status goes to stderr.
int plainInvocationWithoutCheck() {
  zjqtest::Sandbox sandbox;  // no client installed
  InvocationRequest plain{11, "ExportsTest", {}};
  std::fprintf(stderr, "status %d\n", Zarvo_JQ_InvokeApplication(&plain));
  return 0;
}

TEST(ExportsWithoutCheckDeathTest, APlainInvocationStopsAtTheInputFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(plainInvocationWithoutCheck()), ::testing::ExitedWithCode(0), "status 264\n");
}

TEST(UpdaterStatusNameTest, NamesAreTheStoredTexts) {
  EXPECT_STREQ("Success", updaterStatusName(UpdaterStatus_Success));
  EXPECT_STREQ("JQClientMissing", updaterStatusName(259));
  EXPECT_STREQ("Update_Suppressed", updaterStatusName(266));
  EXPECT_STREQ("CommError_HttpNameNotResolved", updaterStatusName(523));
  EXPECT_STREQ("InputValidation_InvalidChecksum", updaterStatusName(776));
  EXPECT_STREQ("ResultError_MalformedXML", updaterStatusName(1025));
  EXPECT_STREQ("Unknown", updaterStatusName(0xFFFF));
  EXPECT_EQ(nullptr, updaterStatusName(268));
  EXPECT_EQ(nullptr, updaterStatusName(-1));
}

// The symbols the library defines for its callers, as binutils lists them.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
  zjqtest::Sandbox sandbox;
  std::string listing = sandbox.temp() + "/symbols.txt";
  zjqtest::ProgramRun nm("/usr/bin/nm", {"--dynamic", "--defined-only", "--format=just-symbols", library}, listing);
  EXPECT_TRUE(nm.started());
  EXPECT_EQ(std::optional<int>(0), nm.waitForExit(30s));
  std::set<std::string> symbols;
  std::ifstream in(listing);
  for (std::string line; std::getline(in, line);) symbols.insert(line);
  return symbols;
}

TEST(LibraryExportsTest, TheLibraryExportsItsEntryPointsAndNothingElse) {
  const std::set<std::string> entryPoints = {
      "Zarvo_JQ_GetLatestJQApplication", "Zarvo_JQ_InvokeApplication", "Zarvo_JQ_InvokeApplication_KDR",
      "Zarvo_JQ_SetDownloadPath",        "Zarvo_JQ_SetInstallPath",    "Zarvo_JQ_ReleaseRef",
      "CCDServiceCreate",                "CCDServiceClose",            "CCDTruncateCCDataTable",
      "CCDServiceSetAllRecords",         "CCDGetKDRAppID",
      "TYX_CreateSession",               "TYX_CloseSession",           "TYX_SetLoggingMethod",
      "TYX_GetVersion",                  "TYX_SetProxyDetails",        "TYX_GetZarvoJQClientAppDownloadPath",
      "TYX_GetServerURLFromDispatch",    "TYX_SendInAppEvents",        "TYX_SendMachineEvents",
      "TYX_GetClientConfiguration",     "TYX_DownloadZarvoJQClientFromPath",
  };
  EXPECT_EQ(entryPoints, definedDynamicSymbols(std::string(ZJQ_BUILD_DIR) + "/updater/libZarvoJQUpdater.so"));
}

}  // namespace
