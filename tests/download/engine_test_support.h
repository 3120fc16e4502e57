// Shared pieces of the download engine tests: one sandbox for the whole test program (the engine log
// is made once per process, in the temp folder it first sees; engine_sandbox.cpp makes the sandbox
// before the first test), a fresh work folder per test, and a reader of the engine log's UTF-16 lines.
#pragma once

#include "download/engine_log.h"
#include "runtime/wide_path.h"
#include "tests/support/log_lines.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zjqtest {

inline Sandbox& engineSandbox() {
  static Sandbox sandbox;
  return sandbox;
}

inline std::string engineLogPath() { return engineLogFolder() + "DLM.log"; }

inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The UTF-16LE engine log as UTF-8 text.
inline std::string engineLogText() {
  std::string bytes = fileBytes(engineLogPath());
  std::u16string units;
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                          (static_cast<unsigned char>(bytes[at + 1]) << 8)));
  if (!units.empty() && units[0] == u'\uFEFF') units.erase(0, 1);
  return vosk::utf8Of(units);
}

// The lines of the engine log.
inline std::vector<LogLine> engineLogLines() {
  std::vector<LogLine> lines;
  std::string text = engineLogText();
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    LogLine line;
    if (parseLogLine(std::string_view(text).substr(start, end - start), line)) lines.push_back(std::move(line));
  }
  return lines;
}

// The engine log lines written since it was made or last asked.
class EngineLogTail {
 public:
  EngineLogTail() : seen_(engineLogLines().size()) {}

  std::vector<LogLine> newLines() {
    std::vector<LogLine> all = engineLogLines();
    std::vector<LogLine> added(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return added;
  }

  // The messages of the new lines at `level` ("[TRACE]", "[WARN]", ...), all levels when empty.
  std::vector<std::string> newMessages(std::string_view level = {}) { return messagesOf(newLines(), "", level); }

 private:
  std::size_t seen_;
};

// A test with a fresh, empty work folder inside the program's sandbox.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    static std::atomic<int> next{0};
    work_ = engineSandbox().root() / ("work-" + std::to_string(next++));
    std::filesystem::create_directories(work_);
    engineLog();  // made now, so the tail below starts from its current end
  }
  ~EngineTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(work_, ignored);
  }

  std::string at(const std::string& name) const { return (work_ / name).string(); }

  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(work_ / name, std::ios::binary) << bytes;
  }

  std::filesystem::path work_;
};

}  // namespace zjqtest
