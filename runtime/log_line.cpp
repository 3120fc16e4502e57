#include "runtime/log_line.h"

#include "platform/base/utf8.h"
#include "runtime/log_clock.h"
#include "runtime/wide_path.h"

#include <charconv>
#include <ctime>

namespace vosk {
namespace {

constexpr std::string_view kSeparator = " | ";

// Where `pattern` ("...J") first occurs from `from` on. A "J" is rare in text, an "e" is not, so
// the search looks for the "J".
std::size_t findEndingInJ(std::string_view text, std::string_view pattern, std::size_t from) {
  for (std::size_t j = text.find('J', from + pattern.size() - 1); j != std::string_view::npos; j = text.find('J', j + 1)) {
    std::size_t start = j + 1 - pattern.size();
    if (text.substr(start, pattern.size()) == pattern) return start;
  }
  return std::string_view::npos;
}

// A bearer token is a JWT: "eyJ" and, further on, ".eyJ".
bool carriesToken(std::string_view message) {
  std::size_t start = findEndingInJ(message, "eyJ", 0);
  return start != std::string_view::npos && findEndingInJ(message, ".eyJ", start) != std::string_view::npos;
}

bool isControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// A control character would break the line or forge another: CR and LF become \r and \n, every
// other one (C0, DEL, C1) \xNN.
void appendEscape(std::string& line, char32_t code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (code == U'\r')
    line.append("\\r");
  else if (code == U'\n')
    line.append("\\n");
  else
    line.append({'\\', 'x', kHex[code >> 4], kHex[code & 0xF]});
}

void appendText(std::string& line, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t plain = at;
    while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F) ++plain;
    line.append(text.substr(at, plain - at));
    if (plain == text.size()) return;
    at = plain;
    char32_t code = decodeUtf8(text, at);
    if (isControl(code))
      appendEscape(line, code);
    else
      platform::appendUtf8(line, code);  // the same bytes for a valid sequence
  }
}

}  // namespace

void LogLineComposer::compose(std::string& line, std::int64_t timeMillis, int level, const LogContext& context,
                              std::string_view tag1, std::string_view tag2, std::string_view message) {
  if (carriesToken(message)) {
    message = kTokenMessage;
    level = kLogWarn;
  }
  line.clear();
  appendTimeStamp(line, timeMillis);
  appendLevelAndContext(line, level, context);
  appendText(line, tag1);
  line.append(kSeparator);
  appendText(line, tag2);
  line.append(kSeparator);
  char thread[24];
  line.append(thread, std::to_chars(thread, thread + sizeof thread, logClockThreadId()).ptr);
  line.append(kSeparator);
  appendText(line, message);
}

void LogLineComposer::appendTimeStamp(std::string& line, std::int64_t timeMillis) {
  std::int64_t seconds = timeMillis / 1000;
  if (stampSeconds_ != seconds || stampText_.empty()) {
    std::tm local {};
    char text[64];
    if (!logClockLocalTime(seconds, local) || !std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &local))
      return;
    stampText_ = text;
    stampSeconds_ = seconds;
  }
  auto millis = static_cast<int>(timeMillis % 1000);
  line.append(stampText_).append({':', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10)});
}

// " | [LEVEL] | context1 | ... | context4 | "
void LogLineComposer::appendLevelAndContext(std::string& line, int level, const LogContext& context) {
  if (!fieldsMade_ || fieldsLevel_ != level || fieldsContext_ != context) {
    fieldsText_.assign(kSeparator).append("[");
    appendWideAsUtf8(fieldsText_, logLevelName(level));
    fieldsText_.append("]").append(kSeparator);
    for (const std::u16string& text : context) {
      appendWideAsUtf8(fieldsText_, text);
      fieldsText_.append(kSeparator);
    }
    fieldsMade_ = true;
    fieldsLevel_ = level;
    fieldsContext_ = context;
  }
  line.append(fieldsText_);
}

}  // namespace vosk
