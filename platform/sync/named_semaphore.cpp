#include "platform/sync/named_semaphore.h"

#include "platform/files/folders.h"
#include "platform/files/private_folder.h"
#include "platform/process/process_identity.h"
#include "platform/base/unique_fd.h"
#include "platform/base/win_error.h"

#include <fcntl.h>
#include <pthread.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace platform {
namespace {

constexpr std::uint32_t kMagic = 0x534a515a;  // "ZQJS"
constexpr std::uint32_t kLayoutVersion = 2;
constexpr size_t kMaxNameLength = 200;
constexpr size_t kFileSize = 4096;
constexpr size_t kHolderSlots = 120;
constexpr int kAttachAttempts = 3;
// Waits longer than this are waits without limit (and keep the deadline from overflowing).
constexpr std::chrono::milliseconds kLongestTimedWait = std::chrono::hours(24 * 365 * 10);
// How often a waiter that gets no count looks for holders that have ended.
constexpr std::chrono::milliseconds kHolderCheckInterval{500};

// The counts one process holds; the slot is free while `counts` is 0.
struct Holder {
  std::int32_t counts;
  ProcessIdentity owner;
};

// What every opener maps. All but `changes` is read and written under `lock`, and every change is a
// single store that leaves the state whole, so a lock whose owner died is taken over as it is. The
// free count is what neither a holder nor `unowned` has: maximum - unowned - the holders' counts.
struct SharedState {
  std::uint32_t magic;
  std::uint32_t layoutVersion;
  std::int32_t maximum;
  std::int32_t unowned;                // taken by nobody in particular: what the initial count left out
  std::atomic<std::uint32_t> changes;  // futex word, moved by every release and give-back
  pthread_mutex_t lock;                // robust, process-shared
  Holder holders[kHolderSlots];
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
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

// Points in time on CLOCK_MONOTONIC, the clock of the futex and lock deadlines.
using Instant = std::chrono::nanoseconds;

Instant monotonicNow() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

timespec asTimespec(Instant instant) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(instant);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((instant - seconds).count())};
}

long futexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, Instant deadline) {
  timespec until = asTimespec(deadline);
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_BITSET, expected, &until,
                 nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futexWakeAll(std::atomic<std::uint32_t>* word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// The state's lock for one step. An owner that died inside left the state whole: take it over.
class StateLock {
 public:
  StateLock(pthread_mutex_t& mutex, const std::optional<Instant>& deadline) : mutex_(mutex) {
    if (deadline) {
      timespec until = asTimespec(*deadline);
      result_ = pthread_mutex_clocklock(&mutex_, CLOCK_MONOTONIC, &until);
    } else {
      result_ = pthread_mutex_lock(&mutex_);
    }
    if (result_ == EOWNERDEAD) result_ = pthread_mutex_consistent(&mutex_);
  }
  ~StateLock() {
    if (result_ == 0) pthread_mutex_unlock(&mutex_);
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  // 0 while held; else the error number (ETIMEDOUT when the deadline passed first).
  int result() const { return result_; }

 private:
  pthread_mutex_t& mutex_;
  int result_;
};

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

class MappedSemaphore final : public NamedSemaphore {
 public:
  MappedSemaphore(UniqueFd fd, FileMapping mapping) : fd_(std::move(fd)), mapping_(std::move(mapping)) {}

  WaitResult wait(std::optional<std::chrono::milliseconds> timeout) override;
  bool release(long count) override;

 private:
  enum class Attempt { Taken, GaveBack, Missed, TimedOut, Failed };

  // One look under the lock: takes a count; else, when it is time, gives back the counts of holders
  // that have ended; else notes in `seen` the futex word to sleep on.
  Attempt attempt(const ProcessIdentity& self, const std::optional<Instant>& deadline,
                  Instant& nextHolderCheck, std::uint32_t& seen);

  // These run under the state's lock.
  std::int64_t takenCount() const;
  Holder* slotOf(const ProcessIdentity& process) const;
  Holder* slotFor(const ProcessIdentity& self) const;
  bool take(const ProcessIdentity& self);
  void giveBack(const ProcessIdentity& self, std::int64_t count);
  bool giveBackCountsOfEndedHolders();

  SharedState& state() const { return *mapping_.state(); }

  UniqueFd fd_;  // holds the shared flock that marks the semaphore open
  FileMapping mapping_;
};

// Who the caller is; a process /proc cannot tell is recorded as nobody that could ever be found ended.
ProcessIdentity callerIdentity() { return currentProcessIdentity().value_or(ProcessIdentity{}); }

std::int64_t MappedSemaphore::takenCount() const {
  std::int64_t taken = state().unowned;
  for (const Holder& holder : state().holders) taken += holder.counts;
  return taken;
}

Holder* MappedSemaphore::slotOf(const ProcessIdentity& process) const {
  for (Holder& holder : state().holders) {
    if (holder.counts > 0 && holder.owner == process) return &holder;
  }
  return nullptr;
}

// The caller's slot, else a free one; null when every slot is some other process's.
Holder* MappedSemaphore::slotFor(const ProcessIdentity& self) const {
  if (Holder* own = slotOf(self)) return own;
  for (Holder& holder : state().holders) {
    if (holder.counts == 0) return &holder;
  }
  return nullptr;
}

bool MappedSemaphore::take(const ProcessIdentity& self) {
  if (takenCount() >= state().maximum) return false;
  Holder* slot = slotFor(self);
  if (!slot) return false;
  if (slot->counts == 0) slot->owner = self;
  slot->counts += 1;  // the one store that takes the count
  return true;
}

// Gives `count` taken counts back: the caller's own first, then those nobody holds, then others'.
void MappedSemaphore::giveBack(const ProcessIdentity& self, std::int64_t count) {
  auto takeOff = [&count](std::int32_t& taken) {
    std::int32_t part = static_cast<std::int32_t>(std::min<std::int64_t>(taken, count));
    taken -= part;
    count -= part;
  };
  if (Holder* own = slotOf(self)) takeOff(own->counts);
  takeOff(state().unowned);
  for (Holder& holder : state().holders) takeOff(holder.counts);
}

bool MappedSemaphore::giveBackCountsOfEndedHolders() {
  bool gaveBack = false;
  for (Holder& holder : state().holders) {
    if (holder.counts > 0 && processHasEnded(holder.owner)) {
      holder.counts = 0;
      gaveBack = true;
    }
  }
  if (gaveBack) {
    state().changes.fetch_add(1, std::memory_order_release);
    futexWakeAll(&state().changes);
  }
  return gaveBack;
}

MappedSemaphore::Attempt MappedSemaphore::attempt(const ProcessIdentity& self,
                                                  const std::optional<Instant>& deadline,
                                                  Instant& nextHolderCheck, std::uint32_t& seen) {
  StateLock lock(state().lock, deadline);
  if (lock.result() == ETIMEDOUT) return Attempt::TimedOut;
  if (lock.result() != 0) {
    setLastError(win32FromErrno(lock.result()));
    return Attempt::Failed;
  }
  if (take(self)) return Attempt::Taken;
  Instant now = monotonicNow();
  bool late = deadline && now >= *deadline;
  if (late || now >= nextHolderCheck) {
    nextHolderCheck = now + kHolderCheckInterval;
    if (giveBackCountsOfEndedHolders()) return Attempt::GaveBack;
    if (late) return Attempt::TimedOut;
  }
  seen = state().changes.load(std::memory_order_acquire);
  return Attempt::Missed;
}

WaitResult MappedSemaphore::wait(std::optional<std::chrono::milliseconds> timeout) {
  std::optional<Instant> deadline;
  if (timeout && *timeout < kLongestTimedWait)
    deadline = monotonicNow() + std::max(*timeout, std::chrono::milliseconds(0));
  const ProcessIdentity self = callerIdentity();
  Instant nextHolderCheck = monotonicNow();  // at the first miss: a holder may have ended long ago
  for (;;) {
    std::uint32_t seen = 0;
    switch (attempt(self, deadline, nextHolderCheck, seen)) {
      case Attempt::Taken: return WaitResult::Signaled;
      case Attempt::TimedOut: return WaitResult::Timeout;
      case Attempt::Failed: return WaitResult::Failed;
      case Attempt::GaveBack: continue;
      case Attempt::Missed: break;
    }
    Instant wakeAt = deadline ? std::min(*deadline, nextHolderCheck) : nextHolderCheck;
    if (futexWait(&state().changes, seen, wakeAt) != 0 && errno != EAGAIN && errno != EINTR &&
        errno != ETIMEDOUT) {
      setLastErrorFromErrno();
      return WaitResult::Failed;
    }
  }
}

bool MappedSemaphore::release(long count) {
  if (count <= 0 || count > INT32_MAX) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  const ProcessIdentity self = callerIdentity();
  {
    StateLock lock(state().lock, std::nullopt);
    if (lock.result() != 0) {
      setLastError(win32FromErrno(lock.result()));
      return false;
    }
    if (count > takenCount()) {
      setLastError(kErrorTooManyPosts);
      return false;
    }
    giveBack(self, count);
    state().changes.fetch_add(1, std::memory_order_release);
  }
  futexWakeAll(&state().changes);  // all: a woken waiter that dies must not keep the others asleep
  return true;
}

bool initialiseLock(pthread_mutex_t& mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  int result = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  if (result == 0) result = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (result == 0) result = pthread_mutex_init(&mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (result != 0) setLastError(win32FromErrno(result));
  return result == 0;
}

// Alone with the file: nobody has the semaphore open, so it starts afresh from the given counts.
FileMapping initialiseAlone(int fd, std::int32_t initialCount, std::int32_t maximumCount) {
  if (ftruncate(fd, kFileSize) != 0) {
    setLastErrorFromErrno();
    return {};
  }
  FileMapping mapping = mapState(fd);
  SharedState* state = mapping.state();
  if (!state) return {};
  std::memset(static_cast<void*>(state), 0, kFileSize);
  if (!initialiseLock(state->lock)) return {};
  state->maximum = maximumCount;
  state->unowned = maximumCount - initialCount;
  state->layoutVersion = kLayoutVersion;
  std::atomic_thread_fence(std::memory_order_release);
  state->magic = kMagic;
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
  return std::make_unique<MappedSemaphore>(std::move(fd), std::move(mapping));
}

}  // namespace platform
