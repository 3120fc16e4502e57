// Runs the configured systemctl with an argument vector (never through a shell) and keeps its output.
#pragma once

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

// Runs systemctl [--root=DIR] arguments...; nullopt with the last error when it cannot be started.
std::optional<SystemctlResult> runSystemctl(const std::vector<std::string>& arguments);

}  // namespace platform
