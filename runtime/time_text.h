// The current time as decimal text of milliseconds since 1970 (whole seconds, so it ends in "000").
#pragma once

#include <cstdint>
#include <string>

void GetCurrentTimeMillisText(std::string& out);

// The text GetCurrentTimeMillisText gives at `secondsSince1970`.
std::string MillisTextOfSeconds(std::int64_t secondsSince1970);
