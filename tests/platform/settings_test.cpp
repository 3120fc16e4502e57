#include "platform/files/settings.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

TEST(SettingsTest, LinesGiveValuesAndEverythingElseKeepsTheDefault) {
  zjqtest::Sandbox sandbox;
  sandbox.writeSettings(
      "# comment\n"
      "; another comment\n"
      "  updater.semaphoreWaitMs =  250  \r\n"
      "codeSign.signerName1 = Zarvo Inc. = Ltd\n"
      "no equals sign here\n"
      " = no key\n"
      "store.busyTimeoutMs = twelve\n"
      "empty.value =\n");
  EXPECT_EQ(platform::settingInteger("updater.semaphoreWaitMs", 70000), 250);
  EXPECT_EQ(platform::settingText("codeSign.signerName1", "x"), "Zarvo Inc. = Ltd");
  EXPECT_EQ(platform::settingInteger("store.busyTimeoutMs", 30000), 30000);  // not a number
  EXPECT_EQ(platform::settingText("empty.value", "default"), "");
  EXPECT_EQ(platform::settingInteger("empty.value", 7), 7);
  EXPECT_EQ(platform::settingText("missing.key", "built-in"), "built-in");
}

TEST(SettingsTest, AFileAnotherAccountCouldHaveWrittenIsIgnored) {
  zjqtest::Sandbox sandbox;
  sandbox.writeSettings("invoker.callbackPollMs = 5\n");
  const std::string path = platform::settingsFilePath();
  ASSERT_EQ(platform::settingInteger("invoker.callbackPollMs", 1000), 5);

  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  platform::reloadSettings();
  EXPECT_EQ(platform::settingInteger("invoker.callbackPollMs", 1000), 1000);

  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  platform::reloadSettings();
  EXPECT_EQ(platform::settingInteger("invoker.callbackPollMs", 1000), 5);

  if (geteuid() != 0) return;  // only root can give the file to another account
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  platform::reloadSettings();
  EXPECT_EQ(platform::settingInteger("invoker.callbackPollMs", 1000), 1000);
}

}  // namespace
