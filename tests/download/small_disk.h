// A disk that is nearly full: a forked child mounts a small tmpfs over a folder in a mount
// namespace of its own and runs a test body there. Needs root, as the project's tests do.
#pragma once

#include "tests/platform/forked_child.h"

#include <sched.h>
#include <sys/mount.h>

#include <functional>
#include <string>

namespace zjqtest {

inline constexpr int kSmallDiskRefused = 199;

// The body's result (0 for success), kSmallDiskRefused when the disk could not be made, or -1 when
// the child did not end in time.
inline int runOnSmallDisk(const std::string& folder, const std::function<int()>& body) {
  ForkedChild child([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("zjq-small-disk", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
      return kSmallDiskRefused;
    return body();
  });
  return child.wait();
}

}  // namespace zjqtest
