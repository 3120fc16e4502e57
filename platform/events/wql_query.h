// The WQL subset a process-start subscription accepts, in place of WMI's query parser:
//
//   SELECT * FROM Win32_ProcessStartTrace WHERE processName = "a.exe" [OR processName = "b.exe"]...
//
// Keywords, the class and the property name match without regard to case, blanks between tokens are
// free, and a literal is quoted with " or ' and holds no quote of its own kind. Anything else is
// refused, as WMI refuses a query it cannot parse.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// The process names a query selects; compared without regard to case, as WQL compares text.
class ProcessNameFilter {
 public:
  explicit ProcessNameFilter(std::set<std::string> foldedNames) : foldedNames_(std::move(foldedNames)) {}

  bool matches(std::string_view processName) const;
  const std::set<std::string>& foldedNames() const { return foldedNames_; }

 private:
  std::set<std::string> foldedNames_;  // ASCII letters folded to lower case
};

// The filter of a process-start query, or nothing when the text is outside the subset.
std::optional<ProcessNameFilter> parseProcessStartQuery(std::string_view query);

// `text` with its ASCII letters in lower case.
std::string foldCase(std::string_view text);

}  // namespace platform
