#include "platform/files/file_attributes.h"

#include "platform/base/win_error.h"

#include <sys/stat.h>

namespace platform {

std::optional<std::time_t> localTimeOfDosDateTime(std::uint32_t dosDateTime) {
  std::uint32_t date = dosDateTime >> 16;
  std::uint32_t time = dosDateTime & 0xffff;
  std::tm local{};
  local.tm_mday = static_cast<int>(date & 0x1f);
  local.tm_mon = static_cast<int>((date >> 5) & 0x0f) - 1;
  local.tm_year = static_cast<int>(date >> 9) + 80;  // DOS years count from 1980, tm years from 1900
  local.tm_sec = static_cast<int>(time & 0x1f) * 2;
  local.tm_min = static_cast<int>((time >> 5) & 0x3f);
  local.tm_hour = static_cast<int>(time >> 11);
  local.tm_isdst = -1;  // whichever the zone's rules give for that day
  if (local.tm_mday < 1 || local.tm_mon < 0 || local.tm_mon > 11 || local.tm_hour > 23 || local.tm_min > 59 ||
      local.tm_sec > 59)
    return std::nullopt;
  std::time_t moment = std::mktime(&local);
  if (moment == static_cast<std::time_t>(-1)) return std::nullopt;
  return moment;
}

bool setModificationTime(int fd, std::time_t time) {
  const timespec times[2] = {{0, UTIME_OMIT}, {time, 0}};
  if (futimens(fd, times) == 0) return true;
  setLastErrorFromErrno();
  return false;
}

bool setPermissions(int fd, mode_t mode) {
  if (fchmod(fd, mode & 07777) == 0) return true;
  setLastErrorFromErrno();
  return false;
}

}  // namespace platform
