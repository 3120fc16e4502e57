// The shared log call, the logging services and the default log file, on real files.
#include "runtime/default_log_file.h"
#include "runtime/file_logger.h"
#include "runtime/log_target_registry.h"
#include "runtime/logging_service.h"
#include "runtime/plx_log.h"
#include "runtime/wide_path.h"
#include "tests/runtime/log_test_support.h"

#include <filesystem>
#include <thread>

namespace {

using zjqtest::lineFields;
using zjqtest::logLines;
using zjqtest::readBytes;

enum Field { kTime, kLevel, kContext1, kContext2, kContext3, kComponent, kTag1, kTag2, kThread, kMessage };

class LogServiceTest : public zjqtest::LogSandboxTest {
 protected:
  std::string defaultLog() const { return tempFile("zarvojq.log"); }

  // A named service with a file logger on `path`; the caller releases it.
  _PLXLoggingService* serviceOn(const char* name, const std::string& path) {
    _PLXLoggingService* service = plxGetLoggingService(name);
    _PLXFileLogger* fileLogger = plxCreateFileLogger(path.c_str(), 102400000);
    plxAddLogger(service, fileLogger);
    plxRelease(fileLogger);
    return service;
  }
};

TEST_F(LogServiceTest, DefaultLogFileWritesTheDocumentedLine) {
  DefaultLogFile log;
  ASSERT_NE(log.service(), nullptr);
  plxLog(nullptr, "ZarvoJQUpdaterCFU", 4, 0, "hello %d", 7);
  EXPECT_EQ(readBytes(defaultLog()),
            "\xEF\xBB\xBF" "01/01/26 00:00:00:123 | [INFO] |  |  |  | ZarvoJQUpdaterCFU |  |  | 4242 | hello 7\r\n");
}

TEST_F(LogServiceTest, LevelsMapToFourNamesAndFlagsChangeNothing) {
  DefaultLogFile log;
  struct Case {
    int level;
    const char* name;
  } cases[] = {{0, "[INFO]"},  {4, "[INFO]"},  {6, "[INFO]"}, {-1, "[INFO]"},
               {1, "[ERROR]"}, {2, "[ERROR]"}, {3, "[WARN]"}, {5, "[DEBUG]"}};
  for (const Case& c : cases) {
    plxLog(nullptr, "Levels", c.level, 0, "level %d", c.level);
    plxLog(nullptr, "Levels", c.level, 0xFFFFFFFF, "level %d", c.level);
  }
  std::vector<std::string> lines = logLines(defaultLog());
  ASSERT_EQ(lines.size(), 2 * std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Case& c = cases[i / 2];
    EXPECT_EQ(lineFields(lines[i])[kLevel], c.name) << c.level;
    EXPECT_EQ(lineFields(lines[i])[kMessage], "level " + std::to_string(c.level));
  }
}

TEST_F(LogServiceTest, MessagesAreCutTo2047BytesAndANullComponentIsEmpty) {
  DefaultLogFile log;
  plxLog(nullptr, nullptr, 4, 0, "%s", std::string(3000, 'x').c_str());
  std::vector<std::string> lines = logLines(defaultLog());
  ASSERT_EQ(lines.size(), 1u);
  std::vector<std::string> fields = lineFields(lines[0]);
  EXPECT_EQ(fields[kComponent], "");
  EXPECT_EQ(fields[kMessage], std::string(2047, 'x'));
}

TEST_F(LogServiceTest, AValueWithCrLfStaysInItsOwnLine) {
  DefaultLogFile log;
  plxLog(nullptr, "ZarvoJQUpdaterCFU", 4, 0, "Product path: %s", "/opt/x\r\n01/01/26 00:00:00:000 | [ERROR] | forged");
  std::vector<std::string> lines = logLines(defaultLog());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(lines[0].find(" | 4242 | ") + 10),
            "Product path: /opt/x\\r\\n01/01/26 00:00:00:000 | [ERROR] | forged");
}

TEST_F(LogServiceTest, LogCallBeforeAnyFileLoggerWritesNothingAndKeepsNoService) {
  plxLog(nullptr, "Early", 2, 0, "nobody hears this");
  EXPECT_TRUE(std::filesystem::is_empty(sandbox_.temp()));
  _PLXLoggingService* service = plxGetLoggingService(nullptr);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(plxRelease(service), 0);  // the only reference: the early call kept none
}

TEST_F(LogServiceTest, TwoRequestsGiveOneServiceAndEachNeedsItsRelease) {
  _PLXLoggingService* first = plxGetLoggingService(nullptr);
  _PLXLoggingService* second = plxGetOrCreateLoggingService(nullptr);
  _PLXLoggingService* named = plxGetLoggingService("another");
  EXPECT_EQ(first, second);
  EXPECT_NE(first, named);
  EXPECT_EQ(first->name(), kPlxDefaultServiceName);
  EXPECT_EQ(plxRelease(first), 1);
  EXPECT_EQ(plxRelease(second), 0);
  EXPECT_EQ(plxRelease(named), 0);
}

TEST_F(LogServiceTest, VosklibFileNameSelectsTheVosklibTargetsExactly) {
  struct Case {
    const char* file;
    const char* probeName;
    bool probeHears;
  } cases[] = {{"vosklib.log", "VOSKLIB", true}, {"VOSKLIB.LOG", "VOSKLIB", false}, {"VOSKLIB.LOG", "PLX", true}};
  for (const Case& c : cases) {
    vosk::LogTargetDefault probe(c.probeName);
    probe.setEncoding(vosk::kLogEncodingUtf8);
    ASSERT_TRUE(probe.setLogFile(u"probe.log", nullptr));
    probe.setLogLevel(0);
    ASSERT_TRUE(vosk::LogTargetRegistry::instance().addTarget(&probe));
    _PLXLoggingService* service = serviceOn("vosk-test", tempFile(c.file));
    plxLog(service, "Probe", 4, 0, "to %s", c.file);
    plxRelease(service);
    vosk::LogTargetRegistry::instance().removeTarget(&probe);
    EXPECT_EQ(logLines(tempFile(c.file)).size(), 1u) << c.file;
    EXPECT_EQ(logLines(tempFile("probe.log")).size(), c.probeHears ? 1u : 0u) << c.file << " " << c.probeName;
    std::filesystem::remove(tempFile("probe.log"));
    std::filesystem::remove(tempFile(c.file));
  }
}

TEST_F(LogServiceTest, PathWithoutSeparatorWritesTheTargetsDefaultFile) {
  _PLXLoggingService* service = serviceOn("no-separator", "zarvojq.log");
  plxLog(service, "Bare", 4, 0, "bare path");
  plxRelease(service);
  ASSERT_EQ(logLines(tempFile("VOSK.log")).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(tempFile("zarvojq.log")));
}

TEST_F(LogServiceTest, SecondFileLoggerRepointsTheTarget) {
  _PLXLoggingService* service = serviceOn("repoint", tempFile("a.log"));
  plxLog(service, "Repoint", 4, 0, "one");
  _PLXFileLogger* second = plxCreateFileLogger(tempFile("b.log").c_str(), 102400000);
  plxAddLogger(service, second);
  plxRelease(second);
  plxLog(service, "Repoint", 4, 0, "two");
  plxRelease(service);
  ASSERT_EQ(logLines(tempFile("a.log")).size(), 1u);
  ASSERT_EQ(logLines(tempFile("b.log")).size(), 1u);
  EXPECT_EQ(lineFields(logLines(tempFile("b.log"))[0])[kMessage], "two");
}

TEST_F(LogServiceTest, ReleasedServiceNoLongerReceivesLinesOfItsTargetName) {
  _PLXLoggingService* service = serviceOn("released", tempFile("released.log"));
  plxRelease(service);
  vosk::Logger("PLX").info("after the service went");
  EXPECT_TRUE(logLines(tempFile("released.log")).empty());
}

TEST_F(LogServiceTest, ThreadsWithTheirOwnComponentsNeverMixThem) {
  DefaultLogFile log;
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      std::string component = "Component" + std::to_string(t);
      for (int i = 0; i < kLines; ++i) plxLog(nullptr, component.c_str(), 4, 0, "%s line %d", component.c_str(), i);
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> lines = logLines(defaultLog());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    std::vector<std::string> fields = lineFields(line);
    ASSERT_EQ(fields.size(), 10u) << line;
    EXPECT_EQ(fields[kMessage].substr(0, fields[kComponent].size() + 1), fields[kComponent] + " ") << line;
  }
}

}  // namespace

namespace {

// Each borrowed default service is made and ended by the call itself; a look-up must never
// revive one whose last release is under way (the sanitizer sees any use after free).
TEST(LogServiceRace, ConcurrentBorrowersNeverReviveAServiceBeingEnded) {
  zjqtest::Sandbox sandbox;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        _PLXLoggingService* service = plxGetOrCreateLoggingService(nullptr);
        plxLog(nullptr, "Race", 4, 0, "line %d", i);
        plxRelease(service);
      }
    });
  for (std::thread& thread : threads) thread.join();
  _PLXLoggingService* service = plxGetLoggingService(nullptr);
  EXPECT_EQ(plxRelease(service), 0);
}

}  // namespace
