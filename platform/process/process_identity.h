// Who a process is, in a form that outlives it: its id, the tick it started at and its pid namespace.
// A later process that gets the same id has another start tick, so it is never taken for the first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace platform {

struct ProcessIdentity {
  std::int32_t pid = 0;
  std::uint64_t startTicks = 0;    // /proc/<pid>/stat "starttime": clock ticks after boot
  std::uint64_t pidNamespace = 0;  // inode of /proc/<pid>/ns/pid

  bool operator==(const ProcessIdentity&) const = default;
};

// The calling process; nothing with the last error set when /proc cannot tell.
std::optional<ProcessIdentity> currentProcessIdentity();

// True only when the process is known to be gone: no process has its id, another one (a later start)
// has it, or it has ended and waits to be reaped. A process of another pid namespace, or one that
// cannot be looked at, is never known to be gone.
bool processHasEnded(const ProcessIdentity& identity);

}  // namespace platform
