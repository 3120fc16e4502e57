// The clock and thread identity the log target stamps its lines with. Tests replace them so that
// time stamps and the hourly size rule can be checked without waiting.
#pragma once

#include <cstdint>
#include <ctime>

namespace vosk {

struct LogClockSeam {
  std::int64_t (*nowMillis)() = nullptr;   // milliseconds since 1970
  std::uint64_t (*threadId)() = nullptr;   // identifier of the calling thread
};

// Installs `seam`; a null member restores the real clock or thread id. Returns the previous seam.
LogClockSeam setLogClockSeam(LogClockSeam seam);

// Milliseconds since 1970 on the wall clock.
std::int64_t logClockNowMillis();

// The calling thread's identifier.
std::uint64_t logClockThreadId();

// Local calendar time of `seconds` since 1970; false when it cannot be had.
bool logClockLocalTime(std::int64_t seconds, std::tm& out);

}  // namespace vosk
