// The cross-process lock of one file: an advisory flock on "<path>.lock" beside it, held by one
// holder alone or shared by several. A process that dies holding it never blocks the others; the
// kernel drops its lock. Each FileLock is its own holder, also within one process.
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

  enum class Kind { Exclusive, Shared };

  // Waits without a time limit for the lock; false when it cannot be had.
  bool lock(Kind kind = Kind::Exclusive);
  void unlock();

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Holds a FileLock for one scope.
class FileLockHold {
 public:
  explicit FileLockHold(FileLock& lock, FileLock::Kind kind = FileLock::Kind::Exclusive)
      : lock_(lock), owned_(lock.lock(kind)) {}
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
