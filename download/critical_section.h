// The engine's lock, re-entrant as a Win32 critical section: the thread that holds it may take it
// again. Usable with std::lock_guard.
#pragma once

#include <mutex>

class CriticalSection {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

using CriticalSectionHold = std::lock_guard<CriticalSection>;
