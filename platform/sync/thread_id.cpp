#include "platform/sync/thread_id.h"

#include <unistd.h>

namespace platform {

std::uint64_t currentThreadId() { return static_cast<std::uint64_t>(gettid()); }

}  // namespace platform
