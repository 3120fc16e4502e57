#include "runtime/time_text.h"

#include <ctime>

void GetCurrentTimeMillisText(std::string& out) {
  out = MillisTextOfSeconds(static_cast<std::int64_t>(std::time(nullptr)));
}

std::string MillisTextOfSeconds(std::int64_t secondsSince1970) {
  return std::to_string(secondsSince1970 * 1000);
}
