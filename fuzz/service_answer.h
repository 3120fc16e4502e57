// What the targets of the service's answers share: a log callback that checks every line the service
// client formats, and the rules every response parse engine keeps whatever it is given.
#pragma once

#include "fuzz/fuzz_sandbox.h"
#include "serviceclient/response_parse_engine.h"
#include "serviceclient/tyx_log.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zjqfuzz {

// The value every text of a record starts with, so that a text an engine assigned shows.
inline constexpr std::string_view kUntouched = "untouched";

// The service client formats a line into 2048 bytes and cuts what is longer.
inline int checkTyxLine(int, const char* text) {
  require(std::memchr(text, '\0', 2048) != nullptr, "a log line ends within its 2048 bytes");
  return 0;
}

// Makes the service client format its log lines (it is silent without a callback).
inline void formatTyxLines() { setTyxLogCallback(checkTyxLine); }

// What every engine answers: no data for an empty text, else parsed or not the expected XML.
inline void requireEngineCode(int code, std::string_view text) {
  if (text.empty())
    require(code == kParseNoData, "an empty answer is no data");
  else
    require(code == kParseDone || code == kParseInvalidXml, "a parse answers 0 or 7");
}

// Runs `Engine` on the input with `record`, whose `fields` start as kUntouched: a parse that failed
// has assigned none of them. Answers the engine's code. The log lines are formatted and checked.
template <typename Engine>
int parseWithEngine(std::string_view input, ResponseRecord& record, std::initializer_list<std::string*> fields) {
  static const bool formatting = (formatTyxLines(), true);
  (void)formatting;
  for (std::string* field : fields) field->assign(kUntouched);
  std::string text(input);
  int code = Engine().parse(text, &record);
  requireEngineCode(code, text);
  if (code != kParseDone)
    for (const std::string* field : fields) require(*field == kUntouched, "a failed parse assigns nothing");
  return code;
}

}  // namespace zjqfuzz
