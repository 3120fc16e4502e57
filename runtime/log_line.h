// One line of a file log target, composed in UTF-8: the time stamp ("MM/DD/YY HH:MM:SS:mmm", the
// C locale's "%x %X" with milliseconds, local time), the level, the four contexts, the two tags, the
// writing thread and the message, joined by " | ".
#pragma once

#include "runtime/vosk_logger.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vosk {

// The withheld form of a message that carries an access or device token.
inline constexpr char kTokenMessage[] = "Found access/device token. Log skipped.";

// Composes the lines of one target. What repeats from line to line (the time stamp up to its
// seconds, the level and the contexts) is made once and copied.
class LogLineComposer {
 public:
  // Replaces `line` with the line in UTF-8, without its end. Tags and message are UTF-8 (an invalid
  // sequence becomes U+FFFD); control characters in them are escaped, so the line stays one line.
  void compose(std::string& line, std::int64_t timeMillis, int level, const LogContext& context,
               std::string_view tag1, std::string_view tag2, std::string_view message);

 private:
  void appendTimeStamp(std::string& line, std::int64_t timeMillis);
  void appendLevelAndContext(std::string& line, int level, const LogContext& context);

  std::int64_t stampSeconds_ = 0;  // the second stampText_ shows
  std::string stampText_;
  bool fieldsMade_ = false;
  int fieldsLevel_ = 0;  // what fieldsText_ shows
  LogContext fieldsContext_;
  std::string fieldsText_;
};

}  // namespace vosk
