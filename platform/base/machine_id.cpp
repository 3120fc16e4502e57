#include "platform/base/machine_id.h"

#include <systemd/sd-id128.h>

namespace platform {
namespace {

// This system's application id (made once with a random generator); changing it changes every
// machine's identifier.
constexpr sd_id128_t kApplicationId =
    SD_ID128_MAKE(1e, 30, 6e, 21, 5b, d1, 47, 84, b4, 6c, c6, 9d, b4, dc, 67, ba);

}  // namespace

std::string applicationMachineId() {
  sd_id128_t derived {};
  if (sd_id128_get_machine_app_specific(kApplicationId, &derived) < 0) return {};
  char text[SD_ID128_STRING_MAX] = {};
  return sd_id128_to_string(derived, text);
}

}  // namespace platform
