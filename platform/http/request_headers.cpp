#include "platform/http/request_headers.h"

#include "platform/base/win_error.h"
#include "platform/http/ascii_text.h"

#include <algorithm>

namespace platform::http {
namespace {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

}  // namespace

bool RequestHeaders::add(std::string_view text, HeaderMode mode) {
  std::vector<Field> parsed;
  for (std::string_view line : splitLines(text)) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      setLastError(kErrorInvalidParameter);
      return false;
    }
    parsed.push_back({std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))});
  }
  for (Field& field : parsed) {
    auto same = std::find_if(fields_.begin(), fields_.end(),
                             [&](const Field& existing) { return equalsIgnoringCase(existing.name, field.name); });
    if (mode == HeaderMode::AddOrReplace && same != fields_.end())
      *same = std::move(field);
    else
      fields_.push_back(std::move(field));
  }
  return true;
}

bool RequestHeaders::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const Field& field) { return equalsIgnoringCase(field.name, name); });
}

}  // namespace platform::http
