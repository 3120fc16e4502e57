// The file log target: line format, encodings, size rule, marker files, token rule, registry.
#include "runtime/log_target_registry.h"
#include "runtime/vosk_log_target.h"
#include "runtime/vosk_logger.h"
#include "runtime/wide_path.h"
#include "tests/runtime/log_test_support.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using zjqtest::logLines;
using zjqtest::readBytes;

std::u16string wide(const std::string& text) {
  std::u16string out;
  vosk::utf8ToWideString(text, out);
  return out;
}

// One registered target and a logger of its name; unregistered when the test ends.
class TargetTest : public zjqtest::LogSandboxTest {
 protected:
  void TearDown() override {
    for (auto& target : registered_) vosk::LogTargetRegistry::instance().removeTarget(target.get());
    registered_.clear();
    LogSandboxTest::TearDown();
  }

  vosk::LogTargetDefault& makeTarget(const char* name, const std::string& file, int encoding, int level) {
    auto target = std::make_unique<vosk::LogTargetDefault>(name);
    target->setEncoding(encoding);
    EXPECT_TRUE(target->setLogFile(wide(file).c_str(), wide(sandbox_.temp()).c_str()));
    target->setLogLevel(level);
    EXPECT_TRUE(vosk::LogTargetRegistry::instance().addTarget(target.get()));
    registered_.push_back(std::move(target));
    return *registered_.back();
  }

  std::vector<std::unique_ptr<vosk::LogTargetDefault>> registered_;
};

constexpr char kLineStart[] = "01/01/26 00:00:00:123 | ";

TEST_F(TargetTest, Utf8LineMatchesTheFormatByteForByte) {
  makeTarget("FMT", "fmt.log", vosk::kLogEncodingUtf8, 0);
  vosk::Logger logger("FMT");
  logger.setModule("ZJQDirectoryWatcher");
  logger.warn("tagA", "value %d and %s", 7, "text");
  logger.log(35, "t1", "t2", "odd level");
  logger.log(70, nullptr, nullptr, "none level");
  EXPECT_EQ(readBytes(tempFile("fmt.log")),
            std::string("\xEF\xBB\xBF") + kLineStart +
                "[WARN] |  |  |  | ZJQDirectoryWatcher | tagA |  | 4242 | value 7 and text\r\n" +
                kLineStart + "[ALL] |  |  |  | ZJQDirectoryWatcher | t1 | t2 | 4242 | odd level\r\n" +
                kLineStart + "[NONE] |  |  |  | ZJQDirectoryWatcher |  |  | 4242 | none level\r\n");
}

TEST_F(TargetTest, Utf16TargetBacksUpAUtf8FileAndWritesLittleEndianLines) {
  std::string path = tempFile("DLM.log");
  { std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFold line\r\n"; }
  vosk::LogTargetDefault& target = makeTarget("W16", "DLM.log", vosk::kLogEncodingUtf16, 30);
  EXPECT_EQ(readBytes(tempFile("DLM 1-1-2026 00-00-00.log")), "\xEF\xBB\xBFold line\r\n");
  EXPECT_EQ(target.backupFileName(), wide(tempFile("DLM 1-1-2026 00-00-00.log")));

  vosk::Logger logger("W16");
  logger.info(u"\u00FC %s %d %hs", u"wide", 5, "narrow");
  std::u16string expected = u"01/01/26 00:00:00:123 | [INFO] |  |  |  |  |  |  | 4242 | \u00FC wide 5 narrow\r\n";
  std::string bytes("\xFF\xFE", 2);
  for (char16_t unit : expected) bytes.append({static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)});
  EXPECT_EQ(readBytes(path), bytes);
}

TEST_F(TargetTest, Utf8TargetAppendsToAnExistingFileUnchanged) {
  std::string path = tempFile("keep.log");
  { std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFold\r\n"; }
  makeTarget("KEEP", "keep.log", vosk::kLogEncodingUtf8, 0);
  vosk::Logger("KEEP").info("new");
  EXPECT_EQ(logLines(path), (std::vector<std::string>{"old", std::string(kLineStart) + "[INFO] |  |  |  |  |  |  | 4242 | new"}));
}

TEST_F(TargetTest, TokenBearingMessagesAreWithheldAndPrintedAsWarn) {
  makeTarget("TOK", "tok.log", vosk::kLogEncodingUtf8, 0);
  vosk::Logger logger("TOK");
  logger.error("", "Authorization: Bearer eyJhbGciOi.eyJzdWIiOi.c2ln");
  logger.error("", "only one .eyJ in here");
  logger.info("eyJ then later x.eyJ");
  std::vector<std::string> lines = logLines(tempFile("tok.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(kLineStart) + "[WARN] |  |  |  |  |  |  | 4242 | Found access/device token. Log skipped.");
  EXPECT_EQ(lines[1], std::string(kLineStart) + "[ERROR] |  |  |  |  |  |  | 4242 | only one .eyJ in here");
  EXPECT_NE(lines[2].find("[WARN]"), std::string::npos);
}

// A value chosen by someone else (a path, an argument) must not start a line of its own.
TEST_F(TargetTest, ControlCharactersInTagsAndMessagesAreEscaped) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"path\r\n01/01/26 00:00:00:000 | [ERROR] | forged", "path\\r\\n01/01/26 00:00:00:000 | [ERROR] | forged"},
      {"lone\nfeed and lone\rreturn", "lone\\nfeed and lone\\rreturn"},
      {"tab\tbell\aescape\x1b[0m", "tab\\x09bell\\x07escape\\x1B[0m"},
      {"delete\x7F next\xC2\x85line", "delete\\x7F next\\x85line"},
      {"\xC3\xBC stays", "\xC3\xBC stays"},
      {"broken \xFF byte", "broken \xEF\xBF\xBD byte"},
  };
  makeTarget("CTL", "ctl.log", vosk::kLogEncodingUtf8, 0);
  vosk::Logger logger("CTL");
  for (const Case& c : cases) {
    logger.info("%s", c.text);
    logger.info(u"%hs", c.text);
    logger.warn(c.text, "in the tag");
  }
  auto message = [](const std::string& line) { return line.substr(line.find(" | 4242 | ") + 10); };
  std::vector<std::string> lines = logLines(tempFile("ctl.log"));
  ASSERT_EQ(lines.size(), 3 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string expected = cases[i].written;
    EXPECT_EQ(message(lines[3 * i]), expected) << cases[i].text;
    EXPECT_EQ(message(lines[3 * i + 1]), expected) << cases[i].text;
    EXPECT_NE(lines[3 * i + 2].find("[WARN] |  |  |  |  | " + expected + " |  | 4242 | in the tag"), std::string::npos)
        << lines[3 * i + 2];
  }
}

TEST_F(TargetTest, Utf16LinesEscapeControlCharactersToo) {
  makeTarget("CTL16", "ctl16.log", vosk::kLogEncodingUtf16, 0);
  vosk::Logger("CTL16").info(u"one\r\ntwo");
  std::u16string expected = u"01/01/26 00:00:00:123 | [INFO] |  |  |  |  |  |  | 4242 | one\\r\\ntwo\r\n";
  std::string bytes("\xFF\xFE", 2);
  for (char16_t unit : expected) bytes.append({static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)});
  EXPECT_EQ(readBytes(tempFile("ctl16.log")), bytes);
}

// A writer that was killed (or met a full disk) in the middle of its line left the file without
// a line end; the next line starts a line of its own.
TEST_F(TargetTest, AFileLeftWithoutALineEndIsEndedBeforeTheFirstLine) {
  const std::string bom8 = "\xEF\xBB\xBF";
  const std::string bom16("\xFF\xFE", 2);
  struct Case {
    const char* name;
    int encoding;
    std::string before;  // the file as the target finds it
    std::string added;   // what comes before the target's first line
  } cases[] = {
      {"cut8.log", vosk::kLogEncodingUtf8, bom8 + "whole\r\ncut of", "\r\n"},
      {"cutcr8.log", vosk::kLogEncodingUtf8, bom8 + "cut after\r", "\r\n"},
      {"nobom8.log", vosk::kLogEncodingUtf8, "x", "\r\n"},
      {"ended8.log", vosk::kLogEncodingUtf8, bom8 + "whole\r\n", ""},
      {"bom8.log", vosk::kLogEncodingUtf8, bom8, ""},
      {"empty8.log", vosk::kLogEncodingUtf8, "", ""},
      {"cut16.log", vosk::kLogEncodingUtf16, bom16 + std::string("c\0u\0", 4), std::string("\r\0\n\0", 4)},
      {"half16.log", vosk::kLogEncodingUtf16, bom16 + std::string("c\0u", 3), std::string("\0\r\0\n\0", 5)},
      {"ended16.log", vosk::kLogEncodingUtf16, bom16 + std::string("w\0\r\0\n\0", 6), ""},
      {"bom16.log", vosk::kLogEncodingUtf16, bom16, ""},
  };
  for (const Case& c : cases) {
    { std::ofstream(tempFile(c.name), std::ios::binary) << c.before; }
    makeTarget(c.name, c.name, c.encoding, 0);
    vosk::Logger(c.name).info("next");
    std::string bytes = readBytes(tempFile(c.name));
    std::size_t kept = c.before.size();
    ASSERT_GE(bytes.size(), kept + c.added.size()) << c.name;
    EXPECT_EQ(bytes.substr(0, kept), c.before) << c.name;
    EXPECT_EQ(bytes.substr(kept, c.added.size()), c.added) << c.name;
    EXPECT_EQ(bytes[kept + c.added.size()], '0') << c.name << ": the line starts with its time stamp";
  }
}

TEST_F(TargetTest, ThresholdDropsLowerLevels) {
  makeTarget("LVL", "lvl.log", vosk::kLogEncodingUtf8, 30);
  vosk::Logger logger("LVL");
  logger.trace("trace");
  logger.debug("debug");
  logger.info("info");
  logger.error(nullptr, "error");
  std::vector<std::string> lines = logLines(tempFile("lvl.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[INFO]"), std::string::npos);
  EXPECT_NE(lines[1].find("[ERROR]"), std::string::npos);
}

TEST_F(TargetTest, MarkerFilesInTheTempFolderLowerTheThreshold) {
  struct Case {
    const char* marker;
    int requested;
    int threshold;
  } cases[] = {
      {nullptr, 30, 30},          {"zarvojq.trace", 30, 10}, {"zarvojq.debug", 30, 20},
      {"qel.trace", 30, 10},      {"qel.debug", 30, 20},     {"zarvojq.debug", 0, 0},
      {"zarvojq.trace", 0, 10},   {"zarvojq.debug", 20, 20}, {"other.trace", 30, 30},
  };
  for (const Case& c : cases) {
    std::string marker = c.marker ? tempFile(c.marker) : std::string();
    if (c.marker) std::ofstream(marker).put('x');
    vosk::LogTargetDefault target("MARK");
    ASSERT_TRUE(target.setLogFile(u"zarvojq.log", nullptr));
    target.setLogLevel(c.requested);
    EXPECT_EQ(target.logLevel(), c.threshold) << (c.marker ? c.marker : "no marker") << " " << c.requested;
    if (c.marker) std::filesystem::remove(marker);
  }
}

TEST_F(TargetTest, TraceMarkerLetsTraceLinesThrough) {
  std::ofstream(tempFile("mark.trace")).put('x');
  makeTarget("TRC", "mark.log", vosk::kLogEncodingUtf8, 30);
  vosk::Logger("TRC").trace("seen");
  ASSERT_EQ(logLines(tempFile("mark.log")).size(), 1u);
}

TEST_F(TargetTest, FileAtTheSizeLimitIsEmptiedAtStartOneByteLessIsNot) {
  for (std::uintmax_t size : {std::uintmax_t{10485760}, std::uintmax_t{10485759}}) {
    std::string path = tempFile("size" + std::to_string(size) + ".log");
    { std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF"; }
    std::filesystem::resize_file(path, size);
    makeTarget("SIZE", "size" + std::to_string(size) + ".log", vosk::kLogEncodingUtf8, 0);
    EXPECT_EQ(std::filesystem::file_size(path), size == 10485760 ? 0u : size) << size;
  }
}

TEST_F(TargetTest, SizeIsCheckedAgainOnlyAfterAnHourOfLogTime) {
  for (int offset : {3599, 3600}) {
    std::string name = "hour" + std::to_string(offset) + ".log";
    std::string path = tempFile(name);
    zjqtest::gLogTestMillis = zjqtest::kFixedMillis;  // the start checks and stamps this time
    makeTarget(name.c_str(), name, vosk::kLogEncodingUtf8, 0);
    std::filesystem::resize_file(path, 10485760);
    vosk::Logger logger(name.c_str());
    zjqtest::gLogTestMillis = zjqtest::kFixedMillis + offset * 1000;
    logger.info("first");  // the check looks at the time of the line before
    logger.info("second");
    std::vector<std::string> lines = logLines(path);
    if (offset == 3600) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("| second"), std::string::npos);
    } else {
      EXPECT_GT(std::filesystem::file_size(path), 10485760u);
    }
  }
}

TEST_F(TargetTest, DeletedOrReplacedFileIsReopenedAtItsPathOnceASecond) {
  std::string path = tempFile("gone.log");
  makeTarget("GONE", "gone.log", vosk::kLogEncodingUtf8, 0);
  vosk::Logger logger("GONE");
  logger.info("one");
  std::filesystem::remove(path);
  zjqtest::gLogTestMillis += 999;
  logger.info("into the open file");  // the path is not looked at on every line
  EXPECT_FALSE(std::filesystem::exists(path));
  zjqtest::gLogTestMillis += 1;
  logger.info("two");
  EXPECT_EQ(readBytes(path).rfind("\xEF\xBB\xBF", 0), 0u);
  ASSERT_EQ(logLines(path).size(), 1u);
  EXPECT_NE(logLines(path)[0].find("| two"), std::string::npos);

  std::string other = tempFile("replacement");
  std::ofstream(other, std::ios::binary) << "R\r\n";
  std::filesystem::rename(other, path);
  zjqtest::gLogTestMillis += 1000;
  logger.info("three");
  ASSERT_EQ(logLines(path).size(), 2u);
  EXPECT_NE(logLines(path)[1].find("| three"), std::string::npos);
}

TEST_F(TargetTest, FileOfALinkOrAnotherShapeIsRefused) {
  std::string real = tempFile("real.log");
  std::ofstream(real).put('x');
  std::filesystem::create_symlink(real, tempFile("link.log"));
  vosk::LogTargetDefault target("LINK");
  EXPECT_FALSE(target.setLogFile(u"link.log", nullptr));
  EXPECT_FALSE(vosk::LogTargetRegistry::instance().addTarget(&target));
  EXPECT_EQ(readBytes(real), "x");
}

TEST_F(TargetTest, FileOfAnotherAccountIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another account";
  std::string path = tempFile("foreign.log");
  std::ofstream(path).put('x');
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  vosk::LogTargetDefault target("FOREIGN");
  target.setEncoding(vosk::kLogEncodingUtf8);
  EXPECT_FALSE(target.setLogFile(u"foreign.log", nullptr));
  EXPECT_EQ(readBytes(path), "x");
}

TEST_F(TargetTest, RepointingWhileOtherThreadsWriteLosesNoLine) {
  vosk::LogTargetDefault& target = makeTarget("MOVE", "a.log", vosk::kLogEncodingUtf8, 0);
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([] {
      vosk::Logger logger("MOVE");
      for (int i = 0; i < kLines; ++i) logger.info("line %d", i);
    });
  std::thread mover([&] {
    for (int i = 0; !done; ++i) {
      target.setLogFile(i % 2 ? u"a.log" : u"b.log", nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (std::thread& writer : writers) writer.join();
  done = true;
  mover.join();
  EXPECT_EQ(logLines(tempFile("a.log")).size() + logLines(tempFile("b.log")).size(),
            static_cast<std::size_t>(kThreads * kLines));
}

TEST_F(TargetTest, FileNameWithAFolderPartFailsAndTheTargetNeverRegisters) {
  vosk::LogTargetDefault target("PARTS");
  EXPECT_FALSE(target.setLogFile(u"sub/x.log", nullptr));
  EXPECT_FALSE(target.fileReady());
  EXPECT_FALSE(vosk::LogTargetRegistry::instance().addTarget(&target));
  EXPECT_FALSE(target.started());
}

TEST_F(TargetTest, EmptyFileNameKeepsTheDefaultNameInTheTempFolder) {
  vosk::LogTargetDefault target("DEF");
  ASSERT_TRUE(target.setLogFile(nullptr, nullptr));
  EXPECT_EQ(target.path(), wide(tempFile("VOSK.log")));
  EXPECT_TRUE(std::filesystem::exists(tempFile("VOSK.log")));  // checked by creating it
}

TEST_F(TargetTest, RegisteringTwiceCountsOnceAndOneRemovalStops) {
  vosk::LogTargetDefault& target = makeTarget("TWICE", "twice.log", vosk::kLogEncodingUtf8, 0);
  EXPECT_TRUE(vosk::LogTargetRegistry::instance().addTarget(&target));
  EXPECT_TRUE(vosk::LogTargetRegistry::instance().removeTarget(&target));
  EXPECT_FALSE(target.started());
  EXPECT_FALSE(vosk::LogTargetRegistry::instance().removeTarget(&target));  // no longer in the list
  vosk::Logger("TWICE").info("after removal");
  EXPECT_TRUE(logLines(tempFile("twice.log")).empty());
  EXPECT_FALSE(vosk::LogTargetRegistry::instance().addTarget(nullptr));
  EXPECT_FALSE(vosk::LogTargetRegistry::instance().removeTarget(nullptr));
}

TEST_F(TargetTest, LoggerWritesOnlyToTargetsOfItsOwnName) {
  makeTarget("OTHER", "other.log", vosk::kLogEncodingUtf8, 0);
  vosk::Logger("PLX_NO_TARGET").error("", "lost");
  const char* noFormat = nullptr;
  vosk::Logger("OTHER").info(noFormat);  // a null format writes nothing
  EXPECT_TRUE(logLines(tempFile("other.log")).empty());
}

TEST_F(TargetTest, TwoTargetsOnOneFileShareItsLock) {
  makeTarget("SHARE_A", "shared.log", vosk::kLogEncodingUtf8, 0);
  makeTarget("SHARE_B", "shared.log", vosk::kLogEncodingUtf8, 0);
  vosk::Logger("SHARE_A").info("a");
  vosk::Logger("SHARE_B").info("b");
  std::string bytes = readBytes(tempFile("shared.log"));
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 1), std::string::npos);
  EXPECT_EQ(logLines(tempFile("shared.log")).size(), 2u);
}

TEST_F(TargetTest, LongMessagesAreCutTo4095Characters) {
  makeTarget("LONG", "long.log", vosk::kLogEncodingUtf8, 0);
  vosk::Logger("LONG").info("%s", std::string(5000, 'y').c_str());
  std::vector<std::string> lines = logLines(tempFile("long.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(zjqtest::lineFields(lines[0]).back(), std::string(4095, 'y'));
}

TEST(LogLevelName, NamesEveryLevel) {
  struct Case {
    int level;
    std::u16string name;
  } cases[] = {{10, u"TRACE"}, {20, u"DEBUG"}, {30, u"INFO"}, {40, u"WARN"}, {50, u"ERROR"},
               {60, u"FATAL"}, {70, u"NONE"},  {35, u"ALL"},  {0, u"ALL"},   {-1, u"ALL"}};
  for (const Case& c : cases) EXPECT_EQ(vosk::logLevelName(c.level), c.name) << c.level;
}

}  // namespace
