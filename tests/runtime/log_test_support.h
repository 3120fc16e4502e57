// Shared pieces of the logging tests: a sandbox with a fixed clock, thread id and time zone, and
// readers for the files the targets write.
#pragma once

#include "runtime/log_clock.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zjqtest {

inline constexpr std::int64_t kFixedMillis = 1767225600123;  // 01/01/26 00:00:00.123 UTC
inline constexpr std::uint64_t kFixedThreadId = 4242;

inline std::atomic<std::int64_t> gLogTestMillis{kFixedMillis};

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a UTF-8 log without its byte-order mark, split at CR LF.
inline std::vector<std::string> logLines(const std::string& path) {
  std::string bytes = readBytes(path);
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The " | " fields of one line.
inline std::vector<std::string> lineFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find(" | ", start)) != std::string::npos; start = at + 3)
    fields.push_back(line.substr(start, at - start));
  fields.push_back(line.substr(start));
  return fields;
}

// A sandbox in UTC with the log clock and thread id fixed (tests move the clock through
// gLogTestMillis). The real clock returns afterwards.
class LogSandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    savedZone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
    gLogTestMillis = kFixedMillis;
    vosk::setLogClockSeam({[] { return gLogTestMillis.load(); }, [] { return kFixedThreadId; }});
  }
  void TearDown() override {
    vosk::setLogClockSeam({});
    if (savedZone_)
      setenv("TZ", savedZone_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  std::string tempFile(const std::string& name) const { return sandbox_.temp() + "/" + name; }

  Sandbox sandbox_;

 private:
  std::optional<std::string> savedZone_;
};

}  // namespace zjqtest
