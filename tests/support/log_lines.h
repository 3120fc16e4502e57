// The lines of a log file in the shared line format ("time | [LEVEL] | ... | component | ... | message"),
// and a reader of the lines a step adds to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zjqtest {

struct LogLine {
  std::string level;  // "[INFO]", "[ERROR]", ...
  std::string component;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << line.level << " " << line.component << ": " << line.message;
}

// One line's fields; false for a line of another format. The message is all after the ninth separator.
inline bool parseLogLine(std::string_view text, LogLine& line) {
  constexpr std::string_view kSeparator = " | ";
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t at; fields.size() < 9 && (at = text.find(kSeparator, start)) != std::string_view::npos;
       start = at + kSeparator.size())
    fields.push_back(text.substr(start, at - start));
  if (fields.size() < 9) return false;
  line = {std::string(fields[1]), std::string(fields[5]), std::string(text.substr(start))};
  return true;
}

// Every line of the UTF-8 log at `path`; none when it cannot be read.
inline std::vector<LogLine> readLogLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  std::vector<LogLine> lines;
  for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    LogLine line;
    if (parseLogLine(std::string_view(bytes).substr(start, end - start), line)) lines.push_back(std::move(line));
  }
  return lines;
}

// The lines of `component`, and of those the ones at `level` when it is given.
inline std::vector<LogLine> linesOf(const std::vector<LogLine>& lines, std::string_view component,
                                    std::string_view level = {}) {
  std::vector<LogLine> kept;
  for (const LogLine& line : lines)
    if (line.component == component && (level.empty() || line.level == level)) kept.push_back(line);
  return kept;
}

// The messages of those lines.
inline std::vector<std::string> messagesOf(const std::vector<LogLine>& lines, std::string_view component,
                                           std::string_view level = {}) {
  std::vector<std::string> messages;
  for (const LogLine& line : linesOf(lines, component, level)) messages.push_back(line.message);
  return messages;
}

// The lines added to a log file since the reader was made or last asked.
class LogTail {
 public:
  explicit LogTail(std::string path) : path_(std::move(path)), seen_(readLogLines(path_).size()) {}

  std::vector<LogLine> newLines() {
    std::vector<LogLine> all = readLogLines(path_);
    std::vector<LogLine> added(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return added;
  }

 private:
  std::string path_;
  std::size_t seen_;
};

}  // namespace zjqtest
