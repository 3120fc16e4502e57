// The package's SHA-1 against the checksum the service gave.
#include "updater/zip_checksum.h"

#include "tests/support/file_log_service.h"
#include "tests/support/log_lines.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr char kAbcSha1[] = "A9993E364706816ABA3E25717850C26C9CD0D89D";  // FIPS 180 example "abc"

TEST(ZipChecksum, MatchesWithoutRegardToCaseAndLogsAMismatch) {
  zjqtest::Sandbox sandbox;
  std::string log = sandbox.temp() + "/checksum.log";
  _PLXLoggingService* service = zjqtest::fileLogService("ZipChecksumTest", log);
  ASSERT_NE(service, nullptr);
  std::string package = sandbox.temp() + "/ZarvoJQClient.zip";
  std::ofstream(package, std::ios::binary) << "abc";

  struct Case {
    std::string package;
    std::string expected;
    bool matches;
    std::string computed;  // what a mismatch logs first
  };
  const std::vector<Case> cases = {
      {package, kAbcSha1, true, ""},
      {package, "a9993e364706816aba3e25717850c26c9cd0d89d", true, ""},
      {package, "a9993E364706816aba3e25717850C26C9CD0D89d", true, ""},
      {package, "A9993E364706816ABA3E25717850C26C9CD0D89E", false, kAbcSha1},
      {package, "A9993E364706816ABA3E25717850C26C9CD0D89", false, kAbcSha1},
      {package, "", false, kAbcSha1},
      {sandbox.temp() + "/missing.zip", kAbcSha1, false, ""},
      {sandbox.temp(), kAbcSha1, false, ""},  // a folder
  };
  zjqtest::LogTail tail(log);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package + " " + c.expected);
    EXPECT_EQ(verifyZipChecksum(c.package, c.expected, service), c.matches);
    std::vector<zjqtest::LogLine> lines = zjqtest::linesOf(tail.newLines(), "ZarvoJQUpdaterCFU", "[ERROR]");
    if (c.matches) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0].message, c.computed + " " + c.expected);
      EXPECT_EQ(lines[1].message, "Checksum mismatch");
    }
  }
  plxRelease(service);
}

}  // namespace
