// The cross-process lock of one log file: an advisory flock on "<log path>.lock" beside it.
// A process that dies holding it never blocks the others; the kernel drops its lock. The lock
// file also keeps a few words that every holder sees, so holders can leave each other notes
// without a system call.
#pragma once

#include "platform/base/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class FileLock {
 public:
  static constexpr std::size_t kSharedWords = 8;

  FileLock() = default;

  // Opens (creating it 0600) the lock file `lockPath`. Never follows a link and refuses a file of
  // another account; the lock is then invalid and the last error says why.
  static FileLock open(const std::string& lockPath);

  bool valid() const { return static_cast<bool>(fd_); }

  // Waits without a time limit for the lock; false when it cannot be had.
  bool lock();
  void unlock();

  // The shared words, 0 in a new lock file. Read and change them only while holding the lock.
  // Without a mapping of the file (it could not be made) every word reads 0 and stays 0.
  std::uint64_t sharedWord(std::size_t index) const;
  void setSharedWord(std::size_t index, std::uint64_t value);

 private:
  struct Unmap {
    void operator()(std::uint64_t* words) const;
  };

  FileLock(UniqueFd fd, std::unique_ptr<std::uint64_t, Unmap> words)
      : fd_(std::move(fd)), words_(std::move(words)) {}

  UniqueFd fd_;
  std::unique_ptr<std::uint64_t, Unmap> words_;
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
