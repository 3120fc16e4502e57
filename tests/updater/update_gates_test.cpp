// What decides whether the full update asks the service (the machine policy, the next-check time)
// and the history it keeps in the store.
#include "updater/update_check_times.h"
#include "updater/update_policy.h"

#include "platform/base/win_error.h"
#include "platform/registry/machine_policy.h"
#include "tests/support/file_log_service.h"
#include "tests/support/log_lines.h"
#include "tests/support/sandbox.h"
#include "tests/updater/store_values.h"
#include "updater/stored_time.h"
#include "zarvojq/updater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kComponent[] = "ZarvoJQUpdaterCFU";
constexpr char kSubdomain[] = "PelkinDataUploadV2";

class UpdateGatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath_ = sandbox_.temp() + "/gates.log";
    log_ = zjqtest::fileLogService("UpdateGatesTest", logPath_);
    ASSERT_NE(log_, nullptr);
  }
  void TearDown() override { plxRelease(log_); }

  // A policy file with "bUpdater" = `values[i]` under the i-th key (nullptr: no value there).
  void writePolicy(const std::vector<const char*>& values) {
    std::vector<std::string> keys = policyKeys();
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += "\r\n[HKEY_LOCAL_MACHINE\\" + keys[i] + "]\r\n";
      if (values[i]) text += std::string("\"bUpdater\"=") + values[i] + "\r\n";
    }
    writePolicyText(text);
  }
  void writePolicyText(const std::string& text) {
    fs::path path = platform::machinePolicyFilePath();
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, fs::perms(0644));
  }

  std::vector<std::string> messages() { return zjqtest::messagesOf(logTail_.newLines(), kComponent); }

  zjqtest::Sandbox sandbox_;
  std::string logPath_;
  _PLXLoggingService* log_ = nullptr;
  zjqtest::LogTail logTail_{sandbox_.temp() + "/gates.log"};
};

TEST_F(UpdateGatesTest, PolicyKeysNameTheReleaseLinesOfTheSettings) {
  EXPECT_EQ(policyKeys(), (std::vector<std::string>{
                              "SOFTWARE\\Policies\\Zarvo\\Zarvo Parvel\\ReleaseLine1\\FeatureLockdown",
                              "SOFTWARE\\Policies\\Zarvo\\Zarvo Parvel\\ReleaseLine2\\FeatureLockdown",
                              "SOFTWARE\\Policies\\Zarvo\\Zarvo Parvel\\ReleaseLine3\\FeatureLockdown",
                              "SOFTWARE\\Policies\\Zarvo\\Zarvo Parvel\\ReleaseLine4\\FeatureLockdown",
                          }));
  sandbox_.writeSettings("updater.policyReleaseLine3 = Classic 2020\n");
  EXPECT_EQ(policyKeys()[2], "SOFTWARE\\Policies\\Zarvo\\Zarvo Parvel\\Classic 2020\\FeatureLockdown");
}

TEST_F(UpdateGatesTest, OnlyAZeroThatExistsUnderSomeKeySuppressesTheUpdate) {
  struct Case {
    const char* name;
    std::vector<const char*> values;  // per key; an empty list: no policy file
    bool suppressed;
  };
  const std::vector<Case> cases = {
      {"no policy file", {}, false},
      {"the keys without the value", {nullptr, nullptr, nullptr, nullptr}, false},
      {"0 under the first key only", {"dword:00000000"}, true},
      {"0 under the third key only", {nullptr, nullptr, "dword:00000000"}, true},
      {"0 under the fourth key, 1 under the others",
       {"dword:00000001", "dword:00000001", "dword:00000001", "dword:00000000"},
       true},
      {"1 under all four", {"dword:00000001", "dword:00000001", "dword:00000001", "dword:00000001"}, false},
      {"any other number", {"dword:ffffffff", "dword:00000010"}, false},
      {"a text 0 is no DWORD", {"\"0\""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(platform::machinePolicyFilePath());
    if (!c.values.empty()) writePolicy(c.values);
    EXPECT_EQ(isUpdateSuppressedByPolicy(log_), c.suppressed);
    EXPECT_EQ(messages(), std::vector<std::string>{});
  }
  writePolicy({"dword:00000000"});
  const std::string key = policyKeys()[0];
  EXPECT_TRUE(readPolicyDwordIsZero(key.c_str(), "bUpdater", log_));
  EXPECT_FALSE(readPolicyDwordIsZero(nullptr, "bUpdater", log_));
  EXPECT_FALSE(readPolicyDwordIsZero(key.c_str(), nullptr, log_));
}

TEST_F(UpdateGatesTest, AHostilePolicyFileSuppressesNothingAndIsLogged) {
  const std::string path = platform::machinePolicyFilePath();
  writePolicy({"dword:00000000"});
  fs::permissions(path, fs::perms(0666));
  EXPECT_FALSE(isUpdateSuppressedByPolicy(log_));
  std::vector<std::string> logged = messages();
  ASSERT_EQ(logged.size(), 4u) << "one line per key read";
  EXPECT_EQ(logged[0], "machine policy file " + path + " is not used: another account could have written it");

  writePolicyText("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\" + policyKeys()[0] +
                  "]\r\n\"bUpdater\"=dword:00000000\r\n\"bUpdater\r\n");
  EXPECT_FALSE(isUpdateSuppressedByPolicy(log_));
  logged = messages();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged[0], "machine policy file " + path + " is not used: line 4: not a value line");
}

TEST_F(UpdateGatesTest, TheCheckIsDueOnceTheStoredTimeHasCome) {
  long long now = currentSeconds();
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // nothing: no value
    bool due;
  };
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, true},
      {"an empty value", "", true},
      {"an hour ahead", std::to_string(now + 3600), false},
      {"equal to now", std::to_string(now), true},
      {"a second ago", std::to_string(now - 1), true},
      {"a number with text after it", std::to_string(now + 3600) + "later", false},
      {"blanks and a sign before it", "  +" + std::to_string(now + 3600), false},
      {"no number", "tomorrow", true},
      {"a negative number", "-9223372036854775808", true},
      {"longer than the 32-byte buffer", std::string(40, '9'), true},
      {"beyond the range: its end", "99999999999999999999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlxStoreReference store(plxGetStore(nullptr));
    plxStoreDeleteKey(store.get(), kNextUpdateCheckKey, kSubdomain, true);
    if (c.stored) zjqtest::storeText(kSubdomain, kNextUpdateCheckKey, *c.stored);
    EXPECT_EQ(isUpdateCheckDue(log_), c.due);
    std::vector<std::string> logged = messages();
    if (!c.stored || c.stored->empty() || c.stored->size() >= 32) {
      EXPECT_EQ(logged, std::vector<std::string>{});
    } else {
      ASSERT_EQ(logged.size(), 3u);
      EXPECT_EQ(logged[0], "Time flag read");
      EXPECT_EQ(logged[1], "LastUpdateCheckDurationPassed from cache " + *c.stored);
      EXPECT_TRUE(logged[2].starts_with("LastUpdateCheckDurationPassed cached ")) << logged[2];
      EXPECT_TRUE(logged[2].ends_with(std::string(" res = ") + (c.due ? "1" : "0"))) << logged[2];
    }
  }
}

TEST_F(UpdateGatesTest, TheNextCheckIsNowPlusTheWaitWithinTheRange) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  struct Case {
    const char* wait;
    long long added;  // kMax: the sum stops at the end of the range
  };
  const std::vector<Case> cases = {
      {"86400", 86400}, {"3600 seconds", 3600}, {"", 0}, {"soon", 0}, {"-500", 0},
      {"9223372036854775807", kMax}, {"99999999999999999999999", kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    long long before = currentSeconds();
    SetUpdateCheckWaitDuration(log_, c.wait);
    long long after = currentSeconds();
    std::optional<std::string> stored = zjqtest::storedText(kSubdomain, kNextUpdateCheckKey);
    ASSERT_TRUE(stored);
    long long next = std::stoll(*stored);
    if (c.added == kMax) {
      EXPECT_EQ(next, kMax);
    } else {
      EXPECT_GE(next, before + c.added);
      EXPECT_LE(next, after + c.added);
    }
    EXPECT_EQ(messages(), (std::vector<std::string>{"SetUpdateCheckWaitDuration ",
                                                    std::string("SetUpdateCheckWaitDuration Wait Period ") + c.wait,
                                                    "SetUpdateCheckWaitDuration Wait Period Xtnd " + *stored}));
  }
}

TEST_F(UpdateGatesTest, TheAttemptIsStoredInMillisecondsAndTheStatusByName) {
  long long before = currentSeconds();
  SetLastUpdateCheckAttempted(log_);
  long long after = currentSeconds();
  std::optional<std::string> attempted = zjqtest::storedText(kSubdomain, kLastUpdateCheckAttemptedKey);
  ASSERT_TRUE(attempted);
  long long millis = std::stoll(*attempted);
  EXPECT_EQ(millis % 1000, 0);
  EXPECT_GE(millis, before * 1000);
  EXPECT_LE(millis, after * 1000);
  EXPECT_EQ(messages(), std::vector<std::string>{"SetLastUpdateCheckAttempted "});

  struct Case {
    std::int32_t status;
    platform::Win32Error lastError;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {UpdaterStatus_Success, 12007, "Success,0"},
      {UpdaterStatus_JQClientNeedUpdation, 0, "JQClientNeedUpdation,0"},
      {UpdaterStatus_CommError_ServerError, 12002, "CommError_ServerError,12002"},
      {UpdaterStatus_Update_Suppressed, 5, "Update_Suppressed,5"},
      {UpdaterStatus_Unknown, 2, "Unknown,2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    platform::setLastError(c.lastError);
    SaveUpdateRequestStatus(log_, c.status);
    EXPECT_EQ(zjqtest::storedText(kSubdomain, kLastUpdateRequestStatusKey), c.stored);
    EXPECT_EQ(messages(), std::vector<std::string>{"SaveUpdateRequestStatus "});
  }
}

}  // namespace
