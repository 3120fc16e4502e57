// The worker's object: decides from its own copy of the product table whether the worker may run, and
// starts the process-start monitor.
#pragma once

#include <cstddef>

class LaunchWatcher {
 public:
  LaunchWatcher();  // empty table; clears CheckDone
  LaunchWatcher(const LaunchWatcher&) = delete;
  LaunchWatcher& operator=(const LaunchWatcher&) = delete;

  // Loads the table copy and starts the launch monitor (whatever the load gave); true when the copy
  // holds an entry.
  bool Initialize();

 private:
  std::size_t productEntries_ = 0;
};
