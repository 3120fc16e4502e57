// Install-status events in the store: the record's keys under the event's name and its save time.
#include "updater/install_event.h"

#include "tests/support/elf_fixtures.h"
#include "tests/support/sandbox.h"
#include "tests/updater/store_values.h"
#include "updater/stored_time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The six record keys of `event` as "key=value", in key order; missing keys are left out.
std::vector<std::string> storedEvent(const char* event) {
  std::vector<std::string> fields;
  for (const char* key : {"cause", "installer", "source", "status", "systemErrorCode", "zskversion"})
    if (std::optional<std::string> value = zjqtest::storedText(event, key)) fields.push_back(std::string(key) + "=" + *value);
  return fields;
}

class InstallEventTest : public ::testing::Test {
 protected:
  // Puts a ZSKService.exe with `version` into the client folder.
  void installIntegrityService(const std::string& version) {
    fs::path folder = sandbox_.root() / "opt" / "Zarvo" / "ZarvoJQClient";
    fs::create_directories(folder);
    std::string program = zjqtest::copyOfElfProgram(folder / "ZSKService.exe");
    ASSERT_TRUE(zjqtest::stampVersion(program, version));
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(InstallEventTest, AnEventIsStoredUnderItsNameWithItsSaveTime) {
  installIntegrityService("4.2.0.7");
  long long before = currentSeconds();
  recordInstallEvent(kEventPreDownload, kEventStatusStarted, kEventCauseNone, 0);
  long long after = currentSeconds();
  EXPECT_EQ(storedEvent(kEventPreDownload),
            (std::vector<std::string>{"cause=none", "installer=ZSK", "source=", "status=started", "systemErrorCode=0",
                                      "zskversion=4.2.0.7"}));
  std::optional<std::string> saved = zjqtest::storedText(kEventTimestampSubdomain, "preDownload_SaveTimestamp");
  ASSERT_TRUE(saved);
  long long millis = std::stoll(*saved);
  EXPECT_GE(millis, before * 1000);
  EXPECT_LE(millis, after * 1000);
  EXPECT_EQ(zjqtest::storedSubdomains(), (std::vector<std::string>{"PelkinInstallationEventTimestamps", "preDownload"}));
}

TEST_F(InstallEventTest, ALaterEventOfTheSameNameOverwritesItKeyByKey) {
  recordInstallEvent(kEventPostSelfUpdate, kEventStatusSucceeded, kEventCauseNone, 0);
  EXPECT_EQ(storedEvent(kEventPostSelfUpdate),
            (std::vector<std::string>{"cause=none", "installer=ZSK", "source=", "status=successfull",
                                      "systemErrorCode=0", "zskversion="}))
      << "no ZSKService.exe: an empty version";
  installIntegrityService("5.0.1.2");
  recordInstallEvent(kEventPostSelfUpdate, kEventStatusFailed, kEventCauseChecksumMismatch, -2147024894);
  EXPECT_EQ(storedEvent(kEventPostSelfUpdate),
            (std::vector<std::string>{"cause=zipChecksumMismatch", "installer=ZSK", "source=", "status=failed",
                                      "systemErrorCode=-2147024894", "zskversion=5.0.1.2"}));
}

TEST_F(InstallEventTest, AnEventWithoutNameStatusOrCauseStoresNothingAtAll) {
  recordInstallEvent(nullptr, kEventStatusFailed, kEventCauseMoveFailed, 5);
  recordInstallEvent(kEventPostSelfUpdate, nullptr, kEventCauseMoveFailed, 5);
  recordInstallEvent(kEventPostSelfUpdate, kEventStatusFailed, nullptr, 5);
  saveInstallEventTimestamp(nullptr);
  EXPECT_EQ(zjqtest::storedSubdomains(), std::vector<std::string>{});
}

}  // namespace
