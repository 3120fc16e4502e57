// The cross-process lock of one log file: an advisory flock on "<log path>.lock" beside it.
// A process that dies holding it never blocks the others; the kernel drops its lock.
#pragma once

#include "platform/base/unique_fd.h"

#include <string>

namespace platform {

class FileLock {
 public:
  FileLock() = default;

  // Opens (creating it 0600) the lock file `lockPath`. Never follows a link and refuses a file of
  // another account; the lock is then invalid and the last error says why.
  static FileLock open(const std::string& lockPath);

  bool valid() const { return static_cast<bool>(fd_); }

  // Waits without a time limit for the lock; false when it cannot be had.
  bool lock();
  void unlock();

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Holds a FileLock for one scope.
class FileLockHold {
 public:
  explicit FileLockHold(FileLock& lock) : lock_(lock), owned_(lock.lock()) {}
  ~FileLockHold() {
    if (owned_) lock_.unlock();
  }
  FileLockHold(const FileLockHold&) = delete;
  FileLockHold& operator=(const FileLockHold&) = delete;

  bool owned() const { return owned_; }

 private:
  FileLock& lock_;
  bool owned_;
};

}  // namespace platform
