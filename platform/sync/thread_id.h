// The kernel's identifier of the calling thread, as logs print it.
#pragma once

#include <cstdint>

namespace platform {

std::uint64_t currentThreadId();

}  // namespace platform
