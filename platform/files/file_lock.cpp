#include "platform/files/file_lock.h"

#include "platform/files/owned_file.h"
#include "platform/base/win_error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

constexpr std::size_t kSharedBytes = FileLock::kSharedWords * sizeof(std::uint64_t);

// The first bytes of the lock file, mapped shared. Their blocks are allocated first (the file
// grows when it is shorter): a store into a hole of a full disk would raise SIGBUS. Nothing when
// they cannot be allocated or mapped; the lock itself still works.
std::uint64_t* mapSharedWords(int fd) {
  if (fallocate(fd, 0, 0, kSharedBytes) != 0) return nullptr;
  void* words = mmap(nullptr, kSharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return words == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(words);
}

}  // namespace

void FileLock::Unmap::operator()(std::uint64_t* words) const { munmap(words, kSharedBytes); }

FileLock FileLock::open(const std::string& lockPath, Words words) {
  UniqueFd fd = openOwnedFile(lockPath, OwnedFileMode::OpenOrCreate);
  std::uint64_t* mapped = fd && words == Words::Shared ? mapSharedWords(fd.get()) : nullptr;
  return FileLock(std::move(fd), std::unique_ptr<std::uint64_t, Unmap>(mapped));
}

bool FileLock::lock(Kind kind) {
  if (!fd_) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  while (flock(fd_.get(), kind == Kind::Shared ? LOCK_SH : LOCK_EX) != 0) {
    if (errno != EINTR) {
      setLastErrorFromErrno();
      return false;
    }
  }
  return true;
}

void FileLock::unlock() {
  if (fd_) flock(fd_.get(), LOCK_UN);
}

// Other processes may map the same words: every access is atomic, whatever they write.
std::uint64_t FileLock::sharedWord(std::size_t index) const {
  if (!words_ || index >= kSharedWords) return 0;
  return std::atomic_ref<std::uint64_t>(words_.get()[index]).load(std::memory_order_relaxed);
}

void FileLock::setSharedWord(std::size_t index, std::uint64_t value) {
  if (!words_ || index >= kSharedWords) return;
  std::atomic_ref<std::uint64_t>(words_.get()[index]).store(value, std::memory_order_relaxed);
}

}  // namespace platform
