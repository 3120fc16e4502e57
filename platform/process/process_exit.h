// Ending the process while other threads may still run.
#pragma once

namespace platform {

// Flushes the standard streams and ends the process with `exitCode`, without running static
// destructors or exit handlers that threads still running might need.
[[noreturn]] void exitWithoutCleanup(int exitCode);

}  // namespace platform
