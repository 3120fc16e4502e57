// Starting a child program with posix_spawn in a clean state, and waiting for children.
//
// The child gets the default handling of every signal, an empty signal mask, stdin on /dev/null and
// no descriptor of the caller above stderr.
#pragma once

#include "platform/base/unique_fd.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

namespace platform {

struct SpawnOptions {
  int outputFd = -1;              // stdout; -1: /dev/null
  bool keepStandardError = false;  // false: stderr on /dev/null as well
  bool ownSession = false;         // a session of its own (no terminal); else a process group of its own
  std::string workingFolder;       // empty: the caller's
};

// Starts `argv` (argv[0] is the program's path, never searched) with `environment`; 0 and the child's
// id in `pid`, or the errno of the failed step.
int spawnChild(const char* const* argv, const char* const* environment, const SpawnOptions& options, pid_t& pid);

// A close-on-exec pipe: {read end, write end}; nothing, with the last error set, when it cannot be made.
std::optional<std::pair<UniqueFd, UniqueFd>> makePipe();

// waitpid, taken up again after a signal; its result otherwise.
pid_t waitForChild(pid_t pid, int* status, int flags = 0);

}  // namespace platform
