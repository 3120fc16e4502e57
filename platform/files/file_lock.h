// The cross-process lock of one file: an advisory flock on "<path>.lock" beside it, held by one
// holder alone or shared by several. A process that dies holding it never blocks the others; the
// kernel drops its lock. Each FileLock is its own holder, also within one process. A lock file may
// also keep a few words that every holder sees, so holders can leave each other notes without a
// system call.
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

  enum class Words { None, Shared };

  // Opens (creating it 0600) the lock file `lockPath`, with Words::Shared also its shared words.
  // Never follows a link and refuses a file of another account; the lock is then invalid and the
  // last error says why.
  static FileLock open(const std::string& lockPath, Words words = Words::None);

  bool valid() const { return static_cast<bool>(fd_); }

  enum class Kind { Exclusive, Shared };

  // Waits without a time limit for the lock; false when it cannot be had.
  bool lock(Kind kind = Kind::Exclusive);
  void unlock();

  // The shared words, 0 in a new lock file. Read and change them only while holding the lock alone.
  // Without them (not asked for, or they could not be mapped) every word reads 0 and stays 0.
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
