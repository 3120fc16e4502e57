#include "platform/base/os_version.h"

#include <sys/utsname.h>

namespace platform {

std::optional<std::string> kernelRelease() {
  utsname names {};
  if (uname(&names) != 0) return std::nullopt;
  return std::string(names.release);
}

}  // namespace platform
