// The full update of check mode 6 against the vendor-service double, which serves Info-ZIP packages
// of a newer signed client: the callback, the update history and the install events in the store,
// and the client folder afterwards, one row per scenario.
#include "updater/cfu_impl.h"

#include "runtime/file_version.h"
#include "tests/support/client_packages.h"
#include "tests/updater/check_recorder.h"
#include "tests/updater/machine_policy_file.h"
#include "tests/updater/service_fixture.h"
#include "tests/updater/store_values.h"
#include "updater/code_sign_wrapper.h"
#include "updater/install_event.h"
#include "updater/stored_time.h"
#include "updater/update_check_times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zjqtest::CheckRecorder;
using zjqtest::ClientFolderTemplate;
using zjqtest::ClientPackages;

constexpr const char* kZero = "dword:00000000";
constexpr const char* kOne = "dword:00000001";

enum class Package { None, Newer, Truncated, FailingMove };
enum class ClientAfter { Installed, Newer, None };
enum class NextCheck { NotWritten, Unchanged, NowPlusWait, RangeEnd };

// The service's update answer with these values; "{...}" are filled in by the double.
std::string offer(const std::string& location, const std::string& checksum, const char* serviceUpdate,
                  const std::string& wait) {
  return "<response><update version=\"6.5.0.8\" location=\"" + location + "\" checksum=\"" + checksum +
         "\" service_update=\"" + serviceUpdate + "\" /><wait>" + wait + "</wait></response>";
}
std::string packageOffer(const char* serviceUpdate = "false", const std::string& wait = "86400") {
  return offer("{package-url}", "{package-sha1}", serviceUpdate, wait);
}

struct FullUpdateCase {
  const char* name;
  // The machine before the update.
  bool clientInstalled;
  std::vector<const char*> policy;  // "bUpdater" per policy key; empty: no policy file
  const char* nextCheck;            // stored "NextUpdateCheckDate": "now", "now+N", a text, or nullptr
  bool requestNamesPaths;           // the request names the package and client paths
  // The service.
  // The update document, or a reply such as "500 none"; empty: the double's own document (with a
  // location only when it serves a package).
  std::string answer;
  Package package;
  // What the update does.
  int status;
  bool asksService;
  NextCheck next;
  long long wait;              // for NowPlusWait
  const char* requestStatus;   // the name in "LastUpdateRequestStatus"; nullptr: no history written
  const char* postSelfUpdate;  // "status cause" of the event; nullptr: none
  bool preDownload;
  ClientAfter client;
};

void PrintTo(const FullUpdateCase& c, std::ostream* out) { *out << c.name; }

const std::vector<FullUpdateCase>& fullUpdateCases() {
  static const std::vector<FullUpdateCase> cases = {
      {"up to date", true, {}, nullptr, false, "", Package::None,
       0, true, NextCheck::NowPlusWait, 86400, "Success", nullptr, false, ClientAfter::Installed},
      {"an offer without a location is no update", true, {}, nullptr, false, offer("", "ab12", "true", "3600"),
       Package::None, 0, true, NextCheck::NowPlusWait, 3600, "Success", nullptr, false, ClientAfter::Installed},
      // The double gives the checksum in lower case; the digest is compared without regard to case.
      {"262 with a good package", true, {}, nullptr, false, "", Package::Newer,
       0, true, NextCheck::NowPlusWait, 86400, "Success", "successfull none", false, ClientAfter::Newer},
      {"262 to the package path of the request", true, {}, nullptr, true, packageOffer("false", ""), Package::Newer,
       0, true, NextCheck::NowPlusWait, 86400, "Success", "successfull none", false, ClientAfter::Newer},
      // The history has the update call's status: the download's, before the package is installed.
      {"263 with a good package", true, {}, nullptr, false, packageOffer("true"), Package::Newer,
       263, true, NextCheck::NowPlusWait, 86400, "Success", "successfull none", false, ClientAfter::Newer},
      {"a checksum mismatch", true, {}, nullptr, false,
       offer("{package-url}", "0123456789ABCDEF0123456789ABCDEF01234567", "false", "86400"), Package::Newer,
       261, true, NextCheck::NowPlusWait, 86400, "Success", "failed zipChecksumMismatch", false,
       ClientAfter::Installed},
      {"a package that cannot be unpacked", true, {}, nullptr, false, "", Package::Truncated,
       261, true, NextCheck::NowPlusWait, 86400, "Success", "failed fileUnzippingFailed", false,
       ClientAfter::Installed},
      {"a move that fails and is rolled back", true, {}, nullptr, false, packageOffer("true"), Package::FailingMove,
       0xFFFF, true, NextCheck::NowPlusWait, 86400, "Success", "failed moveFileFailed", false, ClientAfter::Installed},
      {"a package location that answers 404", true, {}, nullptr, false,
       offer("{service-url}/packages/missing.zip", "ab12", "false", "86400"), Package::None,
       0xFFFF, true, NextCheck::NotWritten, 0, "Unknown", "failed zipDownloadFailed", false, ClientAfter::Installed},
      {"a package host that does not resolve", true, {}, nullptr, false,
       offer("https://package-host.invalid/ZarvoJQClient.zip", "ab12", "false", "86400"), Package::None,
       0xFFFF, true, NextCheck::NotWritten, 0, "Unknown", "failed zipDownloadFailed", false, ClientAfter::Installed},
      {"a check the service fails", true, {}, nullptr, false, "500 none", Package::None,
       514, true, NextCheck::NotWritten, 0, "CommError_ServerError", nullptr, false, ClientAfter::Installed},
      {"policy 0 under the third key only", true, {kOne, nullptr, kZero}, nullptr, false, "", Package::Newer,
       266, false, NextCheck::NotWritten, 0, nullptr, nullptr, false, ClientAfter::Installed},
      {"policy 1 under all four keys", true, {kOne, kOne, kOne, kOne}, nullptr, false, "", Package::None,
       0, true, NextCheck::NowPlusWait, 86400, "Success", nullptr, false, ClientAfter::Installed},
      {"the next check an hour ahead", true, {}, "now+3600", false, "", Package::Newer,
       266, false, NextCheck::Unchanged, 0, nullptr, nullptr, false, ClientAfter::Installed},
      {"the next check equal to now", true, {}, "now", false, "", Package::None,
       0, true, NextCheck::NowPlusWait, 86400, "Success", nullptr, false, ClientAfter::Installed},
      {"a next check that is no number counts as 0", true, {}, "next week; rm -rf /", false, "", Package::None,
       0, true, NextCheck::NowPlusWait, 86400, "Success", nullptr, false, ClientAfter::Installed},
      {"a next check beyond the range stops at its end", true, {}, "99999999999999999999999", false, "",
       Package::None, 266, false, NextCheck::Unchanged, 0, nullptr, nullptr, false, ClientAfter::Installed},
      {"a wait beyond the range stops at its end", true, {}, nullptr, false,
       offer("", "", "false", "99999999999999999999999"), Package::None,
       0, true, NextCheck::RangeEnd, 0, "Success", nullptr, false, ClientAfter::Installed},
      {"a negative wait counts as 0", true, {}, nullptr, false, offer("", "", "false", "-600"), Package::None,
       0, true, NextCheck::NowPlusWait, 0, "Success", nullptr, false, ClientAfter::Installed},
      {"no client: the latest one, past both gates", false, {kZero, kZero, kZero, kZero}, "now+3600", false, "",
       Package::Newer, 0, true, NextCheck::Unchanged, 0, nullptr, "successfull none", true, ClientAfter::Newer},
      {"no client, and an offer that concerns the service", false, {}, nullptr, false, packageOffer("true"),
       Package::Newer, 259, true, NextCheck::NotWritten, 0, nullptr, "failed zipDownloadFailed", true,
       ClientAfter::None},
      {"no client, and none offered", false, {}, nullptr, false, "", Package::None,
       0, true, NextCheck::NotWritten, 0, nullptr, nullptr, true, ClientAfter::None},
  };
  return cases;
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool sameFile(const fs::path& path, const fs::path& original) {
  return fs::exists(path) && fileBytes(path) == fileBytes(original);
}

bool isDecimal(const std::string& text) {
  std::size_t digits = text.starts_with("-") ? 1 : 0;
  return text.size() > digits && std::all_of(text.begin() + digits, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class FullUpdateTest : public zjqtest::UpdaterServiceTest, public ::testing::WithParamInterface<FullUpdateCase> {
 protected:
  static void SetUpTestSuite() {
    UpdaterServiceTest::SetUpTestSuite();
    ClientPackages::instance();
  }

  void SetUp() override {
    UpdaterServiceTest::SetUp();
    ASSERT_TRUE(ClientPackages::instance().ready()) << ClientPackages::instance().failure();
    CheckRecorder::instance().reset();
  }
  void TearDown() override {
    EXPECT_TRUE(zjqtest::checkWorkersIdle());
    UpdaterServiceTest::TearDown();
  }

  fs::path clientFolder() const { return sandbox.root() / "opt" / "Zarvo" / "ZarvoJQClient"; }
  fs::path installedClient() const { return clientFolder() / "ZarvoJQClient.exe"; }
  fs::path requestPackagePath() const { return fs::path(work()) / "package" / "ZarvoJQClient.zip"; }

  void arrange(const FullUpdateCase& c) {
    if (c.clientInstalled) ClientFolderTemplate::instance().copyTo(clientFolder());
    if (!c.policy.empty()) zjqtest::writeMachinePolicy(c.policy);
    if (c.nextCheck) {
      std::string text = c.nextCheck;
      if (text.starts_with("now")) text = std::to_string(currentSeconds() + std::atoll(text.c_str() + 3));
      zjqtest::storeText(kUpdateHistorySubdomain, kNextUpdateCheckKey, text);
      presetNextCheck_ = text;
    }
    if (c.requestNamesPaths) fs::create_directories(requestPackagePath().parent_path());
  }

  std::vector<std::string> serviceRules(const FullUpdateCase& c) {
    std::vector<std::string> rules;
    if (!c.answer.empty()) rules.push_back("update = " + (c.answer.starts_with("<") ? "200 " + sealed(c.answer) : c.answer));
    const ClientPackages& packages = ClientPackages::instance();
    if (c.package == Package::Newer) rules.push_back("package = " + packages.newer().string());
    if (c.package == Package::Truncated) rules.push_back("package = " + packages.truncated().string());
    if (c.package == Package::FailingMove) rules.push_back("package = " + packages.failingMove().string());
    return rules;
  }

  // The status the callback of a mode-6 check gets.
  int runFullUpdate(const FullUpdateCase& c) {
    std::string packagePath = requestPackagePath().string();
    std::string clientPath = installedClient().string();
    UpdaterRequest request{6, "FullUpdateTest", "3.1", c.requestNamesPaths ? packagePath.c_str() : nullptr,
                           c.requestNamesPaths ? clientPath.c_str() : nullptr, nullptr};
    auto check = std::make_shared<ZarvoJQUpdaterCFUImpl>(&request, CheckRecorder::callback);
    EXPECT_EQ(check->performWF(), UpdaterStatus_WaitForCallback);
    std::vector<std::int32_t> statuses = CheckRecorder::instance().waitFor(1, std::chrono::seconds(120));
    EXPECT_TRUE(zjqtest::checkWorkersIdle());
    EXPECT_EQ(CheckRecorder::instance().statuses().size(), 1u);
    return statuses.empty() ? -1 : statuses.front();
  }

  void expectHistory(const FullUpdateCase& c, long long before, long long after) {
    std::optional<std::string> next = zjqtest::storedText(kUpdateHistorySubdomain, kNextUpdateCheckKey);
    switch (c.next) {
      case NextCheck::NotWritten:
        EXPECT_EQ(next, std::nullopt);
        break;
      case NextCheck::Unchanged:
        EXPECT_EQ(next, presetNextCheck_);
        break;
      case NextCheck::RangeEnd:
        EXPECT_EQ(next, std::to_string(std::numeric_limits<long long>::max()));
        break;
      case NextCheck::NowPlusWait:
        ASSERT_TRUE(next);
        EXPECT_GE(std::stoll(*next), before + c.wait);
        EXPECT_LE(std::stoll(*next), after + c.wait);
        break;
    }
    std::optional<std::string> attempted = zjqtest::storedText(kUpdateHistorySubdomain, kLastUpdateCheckAttemptedKey);
    std::optional<std::string> status = zjqtest::storedText(kUpdateHistorySubdomain, kLastUpdateRequestStatusKey);
    if (!c.requestStatus) {
      EXPECT_EQ(attempted, std::nullopt);
      EXPECT_EQ(status, std::nullopt);
      return;
    }
    ASSERT_TRUE(attempted && status);
    EXPECT_GE(std::stoll(*attempted), before * 1000);
    EXPECT_LE(std::stoll(*attempted), after * 1000);
    EXPECT_EQ(std::stoll(*attempted) % 1000, 0);
    std::string prefix = std::string(c.requestStatus) + ",";
    ASSERT_TRUE(status->starts_with(prefix)) << *status;
    EXPECT_TRUE(isDecimal(status->substr(prefix.size()))) << *status;
    if (std::string(c.requestStatus) == "Success") {
      EXPECT_EQ(*status, "Success,0");
    }
  }

  static void expectEvent(const char* name, const char* statusAndCause) {
    SCOPED_TRACE(name);
    std::optional<std::string> saved = zjqtest::storedText(kEventTimestampSubdomain, std::string(name) + "_SaveTimestamp");
    if (!statusAndCause) {
      EXPECT_EQ(zjqtest::storedText(name, "status"), std::nullopt);
      EXPECT_EQ(saved, std::nullopt);
      return;
    }
    std::string expected(statusAndCause);
    std::string status = expected.substr(0, expected.find(' '));
    EXPECT_EQ(zjqtest::storedText(name, "status"), status);
    EXPECT_EQ(zjqtest::storedText(name, "cause"), expected.substr(expected.find(' ') + 1));
    EXPECT_EQ(zjqtest::storedText(name, "installer"), "ZSK");
    EXPECT_EQ(zjqtest::storedText(name, "source"), "");
    EXPECT_EQ(zjqtest::storedText(name, "zskversion"), "") << "the client folder has no ZSKService.exe";
    std::optional<std::string> error = zjqtest::storedText(name, "systemErrorCode");
    ASSERT_TRUE(error);
    if (status == kEventStatusSucceeded) {
      EXPECT_EQ(*error, "0");
    }
    EXPECT_TRUE(isDecimal(*error)) << *error;
    ASSERT_TRUE(saved);
    EXPECT_TRUE(isDecimal(*saved));
  }

  void expectClientFolder(const FullUpdateCase& c) {
    switch (c.client) {
      case ClientAfter::Installed:
        EXPECT_TRUE(sameFile(installedClient(), ClientFolderTemplate::instance().folder() / "ZarvoJQClient.exe"))
            << "the installed client is gone or changed";
        break;
      case ClientAfter::Newer: {
        EXPECT_TRUE(sameFile(installedClient(), ClientPackages::instance().newerFolder() / "ZarvoJQClient.exe"));
        std::string version;
        GetFileVersionString(installedClient().string(), version);
        EXPECT_EQ(version, ClientPackages::kNewerClientVersion);
        EXPECT_TRUE(ZarvoJQCodeSignWrapper::verifySelfSigned(installedClient().string()));
        EXPECT_TRUE(fs::exists(clientFolder() / "locales" / "de.pak")) << "the package's folders are moved too";
        break;
      }
      case ClientAfter::None:
        EXPECT_FALSE(fs::exists(installedClient()));
        break;
    }
    EXPECT_FALSE(fs::exists(clientFolder() / "ZarvoJQClient.zip")) << "the package outlived the update";
    EXPECT_FALSE(fs::exists(requestPackagePath())) << "the package outlived the update";
    EXPECT_FALSE(fs::exists(clientFolder() / "backup"));
  }

  std::optional<std::string> presetNextCheck_;
};

TEST_P(FullUpdateTest, TheUpdateEndsAsTheServiceAndTheMachineSay) {
  const FullUpdateCase& c = GetParam();
  arrange(c);
  std::unique_ptr<peers::VendorServicePeer> service =
      startMainService(serviceRules(c), "download.adaptorPollMs = 20\ndownload.resolveTimeoutMs = 5000\n");

  long long before = currentSeconds();
  EXPECT_EQ(runFullUpdate(c), c.status);
  long long after = currentSeconds();

  std::vector<vendorservice::RecordedRequest> requests = service->requests();
  EXPECT_EQ(requests.size(), c.asksService ? 1u : 0u);
  if (!requests.empty()) {
    EXPECT_EQ(requests.front().route, "update");
  }
  expectHistory(c, before, after);
  expectEvent(kEventPostSelfUpdate, c.postSelfUpdate);
  expectEvent(kEventPreDownload, c.preDownload ? "started none" : nullptr);
  expectClientFolder(c);
}

TEST_F(FullUpdateTest, WhatAnEarlierUnpackLeftBehindIsNotMovedIn) {
  const FullUpdateCase& good = fullUpdateCases()[2];
  ASSERT_EQ(std::string(good.name), "262 with a good package");
  arrange(good);
  fs::create_directories(clientFolder() / "temp" / "locales");
  std::ofstream(clientFolder() / "temp" / "stale.dll") << "from a package that failed to unpack";
  std::ofstream(clientFolder() / "temp" / "locales" / "xx.pak") << "stale";
  std::unique_ptr<peers::VendorServicePeer> service =
      startMainService(serviceRules(good), "download.adaptorPollMs = 20\n");

  EXPECT_EQ(runFullUpdate(good), 0);
  expectClientFolder(good);
  EXPECT_FALSE(fs::exists(clientFolder() / "stale.dll"));
  EXPECT_FALSE(fs::exists(clientFolder() / "locales" / "xx.pak"));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FullUpdateTest, ::testing::ValuesIn(fullUpdateCases()),
                         [](const ::testing::TestParamInfo<FullUpdateCase>& info) {
                           std::string name;
                           for (const char* at = info.param.name; *at; ++at)
                             if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
                           return name;
                         });

}  // namespace
