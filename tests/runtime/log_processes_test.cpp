// Several processes on one log file: the cross-process lock keeps every line whole.
#include "platform/files/file_lock.h"
#include "runtime/log_target_registry.h"
#include "runtime/vosk_log_target.h"
#include "runtime/wide_path.h"
#include "tests/platform/forked_child.h"
#include "tests/runtime/log_test_support.h"

#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zjqtest::logLines;

// The lines of a UTF-16LE log without its byte-order mark, split at CR LF, in UTF-8.
std::vector<std::string> logLines16(const std::string& path) {
  std::string bytes = zjqtest::readBytes(path);
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(u"\r\n", start);
    lines.push_back(vosk::utf8Of(text.substr(start, end == std::u16string::npos ? end : end - start)));
    if (end == std::u16string::npos) break;
    start = end + 2;
  }
  return lines;
}

class LogProcessesTest : public ::testing::Test {
 protected:
  std::string logPath() const { return sandbox_.temp() + "/shared.log"; }

  // A started target on the shared log, registered under `name`.
  std::unique_ptr<vosk::LogTargetDefault> openTarget(const char* name, int encoding = vosk::kLogEncodingUtf8) const {
    auto target = std::make_unique<vosk::LogTargetDefault>(name);
    target->setEncoding(encoding);
    std::u16string folder;
    vosk::utf8ToWideString(sandbox_.temp(), folder);
    if (!target->setLogFile(u"shared.log", folder.c_str())) return nullptr;
    target->setLogLevel(0);
    if (!vosk::LogTargetRegistry::instance().addTarget(target.get())) return nullptr;
    return target;
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(LogProcessesTest, EightProcessesWritingAtOnceLoseAndMixNoLine) {
  constexpr int kProcesses = 8;
  constexpr int kLines = 5000;
  const std::string padding(120, '.');
  std::vector<std::unique_ptr<zjqtest::ForkedChild>> children;
  for (int p = 0; p < kProcesses; ++p)
    children.push_back(std::make_unique<zjqtest::ForkedChild>([&, p] {
      auto target = openTarget("MULTI");
      if (!target) return 3;
      vosk::Logger logger("MULTI");
      for (int i = 0; i < kLines; ++i) logger.info("process %d line %d %s end", p, i, padding.c_str());
      vosk::LogTargetRegistry::instance().removeTarget(target.get());
      return 0;
    }));
  for (auto& child : children) ASSERT_EQ(child->wait(120s), 0);

  std::string bytes = zjqtest::readBytes(logPath());
  ASSERT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 3), std::string::npos);
  std::vector<std::string> lines = logLines(logPath());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kLines));
  const std::regex whole(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d \| \[INFO\] \|  \|  \|  \|  \|  \|  \| \d+ \| process (\d) line (\d+) \.{120} end)");
  std::set<std::pair<int, int>> seen;
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
    EXPECT_TRUE(seen.emplace(std::stoi(match[1]), std::stoi(match[2])).second) << line;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kLines));
}

TEST_F(LogProcessesTest, WriterGoesOnAfterTheLockHolderIsKilled) {
  auto target = openTarget("KILLED");
  ASSERT_NE(target, nullptr);
  zjqtest::SignalPipe held;
  zjqtest::ForkedChild holder([&] {
    platform::FileLock lock = platform::FileLock::open(logPath() + ".lock");
    if (!lock.lock()) return 4;
    held.send('L');
    for (;;) pause();
  });
  ASSERT_EQ(held.receive(10s), 'L');

  std::atomic<bool> written{false};
  std::thread writer([&] {
    vosk::Logger("KILLED").info("after the holder");
    written = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(written.load()) << "the line went past a held lock";
  holder.killWith(SIGKILL);
  EXPECT_EQ(holder.wait(), 128 + SIGKILL);
  writer.join();
  EXPECT_TRUE(written.load());
  vosk::LogTargetRegistry::instance().removeTarget(target.get());
  std::vector<std::string> lines = logLines(logPath());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("| after the holder"), std::string::npos);
}

// The writer is stopped in the middle of its line (the file may grow by only a few bytes more,
// as on a full disk), then killed; the line after it must still be a line of its own.
TEST_F(LogProcessesTest, AWriterKilledMidLineLeavesNoLineGluedToTheNext) {
  struct Case {
    int encoding;
    int cutBytes;  // of the killed writer's line that reach the file; odd: half a UTF-16 unit
  } cases[] = {{vosk::kLogEncodingUtf8, 30}, {vosk::kLogEncodingUtf16, 41}};
  for (const Case& c : cases) {
    std::filesystem::remove(logPath());
    auto target = openTarget("CUT_BEFORE_AND_AFTER", c.encoding);
    ASSERT_NE(target, nullptr);
    vosk::Logger logger("CUT_BEFORE_AND_AFTER");
    logger.info("before the cut");

    zjqtest::SignalPipe cut;
    zjqtest::ForkedChild writer([&] {
      auto own = openTarget("CUT_KILLED", c.encoding);  // its own name: the parent's target is copied too
      if (!own) return 3;
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = std::filesystem::file_size(logPath()) + c.cutBytes;
      signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
      vosk::Logger("CUT_KILLED").info("%s", std::string(3000, 'k').c_str());
      cut.send('C');
      for (;;) pause();
    });
    ASSERT_EQ(cut.receive(20s), 'C');
    writer.killWith(SIGKILL);
    ASSERT_EQ(writer.wait(), 128 + SIGKILL);

    logger.info("after the cut");
    vosk::LogTargetRegistry::instance().removeTarget(target.get());
    std::vector<std::string> lines =
        c.encoding == vosk::kLogEncodingUtf8 ? logLines(logPath()) : logLines16(logPath());
    ASSERT_EQ(lines.size(), 3u) << c.encoding;
    EXPECT_NE(lines[0].find("| before the cut"), std::string::npos) << lines[0];
    std::size_t cutUnits = c.encoding == vosk::kLogEncodingUtf8 ? c.cutBytes : (c.cutBytes + 1) / 2;
    EXPECT_EQ(lines[1].size(), cutUnits) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d \| \[INFO\] .*\| after the cut)")))
        << lines[2];
  }
}

// The other writer moved the file away (its size rule makes a backup so) and wrote the first line
// of a new one: the next line goes to the new file at once, long before the path is looked at again.
TEST_F(LogProcessesTest, AFileReplacedByAnotherWriterIsFollowedAtOnce) {
  sandbox_.writeSettings("log.pathCheckIntervalMs = 3600000\n");
  auto target = openTarget("MOVED_STAYS");
  ASSERT_NE(target, nullptr);
  vosk::Logger logger("MOVED_STAYS");
  logger.info("into the first file");

  zjqtest::ForkedChild mover([&] {
    std::error_code error;
    std::filesystem::rename(logPath(), logPath() + ".old", error);
    auto own = openTarget("MOVED_NEW");
    if (error || !own) return 3;
    vosk::Logger("MOVED_NEW").info("first of the new file");
    return 0;
  });
  ASSERT_EQ(mover.wait(), 0);

  logger.info("follows at once");
  vosk::LogTargetRegistry::instance().removeTarget(target.get());
  std::vector<std::string> old = logLines(logPath() + ".old");
  std::vector<std::string> current = logLines(logPath());
  ASSERT_EQ(old.size(), 1u);
  EXPECT_NE(old[0].find("| into the first file"), std::string::npos);
  ASSERT_EQ(current.size(), 2u);
  EXPECT_NE(current[0].find("| first of the new file"), std::string::npos);
  EXPECT_NE(current[1].find("| follows at once"), std::string::npos);
}

}  // namespace
