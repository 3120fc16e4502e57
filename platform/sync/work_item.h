// The thread pool's work items: each one runs on a detached thread of its own, as a long-running
// item (WT_EXECUTELONGFUNCTION) would.
#pragma once

#include <cstdint>

namespace platform {

using WorkItemRoutine = std::uint32_t (*)(void* context);

inline constexpr std::uint32_t kExecuteLongFunction = 0x10;

// Queues `routine(context)` (QueueUserWorkItem); false with the last error when no thread could start.
bool queueUserWorkItem(WorkItemRoutine routine, void* context, std::uint32_t flags);

}  // namespace platform
