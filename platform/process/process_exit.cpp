#include "platform/process/process_exit.h"

#include <unistd.h>

#include <cstdio>

namespace platform {

void exitWithoutCleanup(int exitCode) {
  std::fflush(nullptr);
  _exit(exitCode);
}

}  // namespace platform
