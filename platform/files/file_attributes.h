// File times and permission bits, as DosDateTimeToFileTime, SetFileTime and file attributes give them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>

namespace platform {

// The moment a DOS date (high 16 bits) and time (low 16 bits) name, read as local time, as
// DosDateTimeToFileTime and LocalFileTimeToFileTime give it; nothing for an invalid date or time.
std::optional<std::time_t> localTimeOfDosDateTime(std::uint32_t dosDateTime);

// Sets the open file's modification time and leaves its access time; false with the last error set.
// Linux keeps no creation time to set.
bool setModificationTime(int fd, std::time_t time);

// Sets the permission bits of the open file; false with the last error set.
bool setPermissions(int fd, mode_t mode);

}  // namespace platform
