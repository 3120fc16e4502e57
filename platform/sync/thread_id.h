// The kernel's identifier of the calling thread, as logs print it. Asked of the kernel once per
// thread (and again in a forked child).
#pragma once

#include <cstdint>

namespace platform {

std::uint64_t currentThreadId();

}  // namespace platform
