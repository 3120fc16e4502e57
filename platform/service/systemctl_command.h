// Runs the configured systemctl with an argument vector (never through a shell) and keeps its output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SystemctlResult {
  int exitStatus = -1;  // the exit code, or -1 when systemctl ended by a signal
  std::string output;   // what it wrote to standard output
};

// The systemctl program (setting service.systemctl).
std::string systemctlProgram();

// True when systemctl works on another root than the running system's (setting service.systemctlRoot,
// unset: ZARVOJQ_ROOT when that is set). No manager runs there: every service counts as stopped.
bool systemctlOffline();

// How long one systemctl run may take (setting service.systemctlTimeoutMs).
std::chrono::milliseconds systemctlTimeout();

// Runs systemctl [--root=DIR] arguments...; nullopt with the last error when it cannot be started, or
// 1053 when it has not ended within `timeout` (it and whatever it started are then killed).
std::optional<SystemctlResult> runSystemctl(const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds timeout = systemctlTimeout());

}  // namespace platform
