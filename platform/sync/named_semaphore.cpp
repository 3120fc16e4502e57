#include "platform/sync/named_semaphore.h"

#include "platform/files/folders.h"
#include "platform/files/private_folder.h"
#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

namespace platform {
namespace {

constexpr std::uint32_t kMagic = 0x534a515a;  // "ZQJS"
constexpr std::uint32_t kLayoutVersion = 1;
constexpr size_t kMaxNameLength = 200;
constexpr size_t kFileSize = 4096;
constexpr int kAttachAttempts = 3;
// Waits longer than this are waits without limit (and keep the deadline from overflowing).
constexpr std::chrono::milliseconds kLongestTimedWait = std::chrono::hours(24 * 365 * 10);

// What every opener maps. `maximum` is written only while one opener holds the file alone.
struct SharedState {
  std::uint32_t magic;
  std::uint32_t layoutVersion;
  std::int32_t maximum;
  std::atomic<std::int32_t> count;
};
static_assert(std::atomic<std::int32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t));
static_assert(sizeof(SharedState) <= kFileSize);

bool isValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

// One folder per account whatever the environment: every process of the account meets there.
std::optional<std::string> namespaceFolderPath() {
  if (isSystemAccount()) return sandboxed("/run/zarvojq");
  std::optional<std::string> home = accountHomeFolder();
  if (!home) return std::nullopt;
  return *home + "/.local/state/zarvo/semaphores";
}

// Opens or creates the object file; refuses links and files of other accounts.
UniqueFd openObjectFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    if (errno == ELOOP) setLastError(kErrorAccessDenied);
    else setLastErrorFromErrno();
    return {};
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) {
    setLastErrorFromErrno();
    return {};
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    setLastError(kErrorAccessDenied);
    return {};
  }
  if ((info.st_mode & 07777) != 0600 && fchmod(fd.get(), 0600) != 0) {
    setLastErrorFromErrno();
    return {};
  }
  return fd;
}

bool lockFile(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

long futexWait(std::atomic<std::int32_t>* word, std::int32_t expected, const timespec* deadline) {
  return syscall(SYS_futex, reinterpret_cast<std::int32_t*>(word), FUTEX_WAIT_BITSET, expected,
                 deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futexWakeAll(std::atomic<std::int32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<std::int32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

timespec monotonicDeadline(std::chrono::milliseconds timeout) {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long ms = timeout.count() < 0 ? 0 : timeout.count();
  long long nanoseconds = now.tv_nsec + (ms % 1000) * 1000000LL;
  timespec deadline {};
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(ms / 1000 + nanoseconds / 1000000000LL);
  deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
  return deadline;
}

class FileMapping {
 public:
  FileMapping() = default;
  explicit FileMapping(void* address) : address_(address) {}
  FileMapping(FileMapping&& other) noexcept : address_(std::exchange(other.address_, nullptr)) {}
  FileMapping& operator=(FileMapping&& other) noexcept {
    std::swap(address_, other.address_);
    return *this;
  }
  ~FileMapping() {
    if (address_) munmap(address_, kFileSize);
  }
  SharedState* state() const { return static_cast<SharedState*>(address_); }

 private:
  void* address_ = nullptr;
};

FileMapping mapState(int fd) {
  void* address = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) {
    setLastErrorFromErrno();
    return {};
  }
  return FileMapping(address);
}

class FutexSemaphore final : public NamedSemaphore {
 public:
  FutexSemaphore(UniqueFd fd, FileMapping mapping) : fd_(std::move(fd)), mapping_(std::move(mapping)) {}

  WaitResult wait(std::optional<std::chrono::milliseconds> timeout) override;
  bool release(long count) override;

 private:
  bool tryTake();

  UniqueFd fd_;  // holds the shared flock that marks the semaphore open
  FileMapping mapping_;
};

bool FutexSemaphore::tryTake() {
  std::atomic<std::int32_t>& count = mapping_.state()->count;
  std::int32_t current = count.load(std::memory_order_acquire);
  while (current > 0) {
    if (count.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

WaitResult FutexSemaphore::wait(std::optional<std::chrono::milliseconds> timeout) {
  std::optional<timespec> deadline;
  if (timeout && *timeout < kLongestTimedWait) deadline = monotonicDeadline(*timeout);
  for (;;) {
    if (tryTake()) return WaitResult::Signaled;
    long result = futexWait(&mapping_.state()->count, 0, deadline ? &*deadline : nullptr);
    if (result == 0 || errno == EAGAIN || errno == EINTR) continue;
    if (errno == ETIMEDOUT) return tryTake() ? WaitResult::Signaled : WaitResult::Timeout;
    setLastErrorFromErrno();
    return WaitResult::Failed;
  }
}

bool FutexSemaphore::release(long count) {
  if (count <= 0 || count > INT32_MAX) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  SharedState* state = mapping_.state();
  std::int32_t current = state->count.load(std::memory_order_acquire);
  do {
    if (count > static_cast<long>(state->maximum) - current) {
      setLastError(kErrorTooManyPosts);
      return false;
    }
  } while (!state->count.compare_exchange_weak(current, current + static_cast<std::int32_t>(count),
                                               std::memory_order_acq_rel));
  futexWakeAll(&state->count);  // all: a woken waiter that dies must not keep the others asleep
  return true;
}

// Alone with the file: nobody has the semaphore open, so it starts from the given counts.
FileMapping initialiseAlone(int fd, std::int32_t initialCount, std::int32_t maximumCount) {
  if (ftruncate(fd, kFileSize) != 0) {
    setLastErrorFromErrno();
    return {};
  }
  FileMapping mapping = mapState(fd);
  if (SharedState* state = mapping.state()) {
    state->maximum = maximumCount;
    state->count.store(initialCount, std::memory_order_release);
    state->layoutVersion = kLayoutVersion;
    state->magic = kMagic;
  }
  return mapping;
}

// Maps a semaphore that others have open; empty when its file does not hold one.
FileMapping attachShared(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(kFileSize)) return {};
  FileMapping mapping = mapState(fd);
  SharedState* state = mapping.state();
  if (!state || state->magic != kMagic || state->layoutVersion != kLayoutVersion) return {};
  return mapping;
}

// Takes the exclusive lock when nobody else holds the file (and initialises), else the shared one.
// Ends holding the shared lock. The downgrade is not atomic, but anyone who takes the exclusive lock
// in between only initialises again before anybody has used the counts.
FileMapping attach(int fd, std::int32_t initialCount, std::int32_t maximumCount) {
  for (int attempt = 0; attempt < kAttachAttempts; ++attempt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      FileMapping mapping = initialiseAlone(fd, initialCount, maximumCount);
      if (!mapping.state()) return {};
      if (!lockFile(fd, LOCK_SH)) {
        setLastErrorFromErrno();
        return {};
      }
      return mapping;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || !lockFile(fd, LOCK_SH)) {
      setLastErrorFromErrno();
      return {};
    }
    if (FileMapping mapping = attachShared(fd); mapping.state()) return mapping;
    flock(fd, LOCK_UN);  // an initialiser died half-way: try to become the initialiser
  }
  setLastError(kErrorInvalidHandle);
  return {};
}

}  // namespace

std::string semaphoreNamespaceFolder() {
  std::optional<std::string> folder = namespaceFolderPath();
  return folder && makePrivateFolder(*folder) ? *folder : std::string();
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::createOrOpen(std::string_view name, long initialCount,
                                                             long maximumCount) {
  if (!isValidName(name)) {
    setLastError(kErrorInvalidName);
    return nullptr;
  }
  if (maximumCount < 1 || maximumCount > INT32_MAX || initialCount < 0 || initialCount > maximumCount) {
    setLastError(kErrorInvalidParameter);
    return nullptr;
  }
  std::string folder = semaphoreNamespaceFolder();
  if (folder.empty()) return nullptr;
  UniqueFd fd = openObjectFile(folder + "/" + std::string(name) + ".sem");
  if (!fd) return nullptr;
  FileMapping mapping =
      attach(fd.get(), static_cast<std::int32_t>(initialCount), static_cast<std::int32_t>(maximumCount));
  if (!mapping.state()) return nullptr;
  return std::make_unique<FutexSemaphore>(std::move(fd), std::move(mapping));
}

}  // namespace platform
