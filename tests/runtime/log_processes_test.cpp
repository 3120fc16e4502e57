// Several processes on one log file: the cross-process lock keeps every line whole.
#include "platform/files/file_lock.h"
#include "runtime/log_target_registry.h"
#include "runtime/vosk_log_target.h"
#include "runtime/wide_path.h"
#include "tests/platform/forked_child.h"
#include "tests/runtime/log_test_support.h"

#include <atomic>
#include <memory>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zjqtest::logLines;

class LogProcessesTest : public ::testing::Test {
 protected:
  std::string logPath() const { return sandbox_.temp() + "/shared.log"; }

  // A started UTF-8 target on the shared log, registered under `name`.
  std::unique_ptr<vosk::LogTargetDefault> openTarget(const char* name) const {
    auto target = std::make_unique<vosk::LogTargetDefault>(name);
    target->setEncoding(vosk::kLogEncodingUtf8);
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

}  // namespace
