#include "platform/http/cancel_event.h"

#include "platform/base/win_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <thread>

namespace platform::http {
namespace {

constexpr std::size_t kMaxNameLength = 250;

std::string semaphorePath(const std::string& name) { return "/" + name; }

// Where glibc keeps a named semaphore.
std::string semaphoreFile(const std::string& name) { return "/dev/shm/sem." + name; }

bool ownedPrivately(const std::string& name) {
  struct stat status {};
  return lstat(semaphoreFile(name).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

}  // namespace

std::string cancelEventName(const void* message) {
  std::ostringstream name;
  name << "tyx_http_cancel_port_" << message;
  return name.str();
}

std::unique_ptr<CancelEvent> CancelEvent::create(std::string name) {
  if (name.empty() || name.size() > kMaxNameLength || name.find('/') != std::string::npos) {
    setLastError(kErrorInvalidName);
    return nullptr;
  }
  sem_t* semaphore = sem_open(semaphorePath(name).c_str(), O_CREAT | O_EXCL, 0600, 0);
  bool created = semaphore != SEM_FAILED;
  if (!created && errno == EEXIST) {
    if (!ownedPrivately(name)) {
      setLastError(kErrorAccessDenied);
      return nullptr;
    }
    semaphore = sem_open(semaphorePath(name).c_str(), 0);
  }
  if (semaphore == SEM_FAILED) {
    setLastErrorFromErrno();
    return nullptr;
  }
  return std::unique_ptr<CancelEvent>(new CancelEvent(std::move(name), semaphore, created));
}

CancelEvent::~CancelEvent() {
  sem_close(semaphore_);
  if (created_) sem_unlink(semaphorePath(name_).c_str());
}

bool signalCancelEvent(std::string_view name) {
  sem_t* semaphore = sem_open(semaphorePath(std::string(name)).c_str(), 0);
  if (semaphore == SEM_FAILED) {
    setLastErrorFromErrno();
    return false;
  }
  bool posted = sem_post(semaphore) == 0;
  if (!posted) setLastErrorFromErrno();
  sem_close(semaphore);
  return posted;
}

void CompletionEvent::set() {
  std::lock_guard guard(lock_);
  signalled_ = true;
  changed_.notify_all();
}

RequestWait CompletionEvent::waitOrCancel(CancelEvent& cancel, std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  bool stopping = false;
  bool cancelled = false;
  // A semaphore cannot join a condition variable's wait: a watcher waits on it and reports here.
  std::thread watcher([&] {
    while (sem_wait(cancel.semaphore_) != 0 && errno == EINTR) {
    }
    std::lock_guard guard(lock_);
    if (stopping) return;
    cancelled = true;
    changed_.notify_all();
  });
  changed_.wait_for(lock, timeout, [&] { return signalled_ || cancelled; });
  RequestWait result = cancelled ? RequestWait::Cancelled : signalled_ ? RequestWait::Completed : RequestWait::TimedOut;
  if (result == RequestWait::Completed) signalled_ = false;
  stopping = true;
  lock.unlock();
  // Wakes the watcher; when a cancel came meanwhile, the watcher took that one and this post keeps
  // the signal for the next wait.
  if (!cancelled) sem_post(cancel.semaphore_);
  watcher.join();
  return result;
}

}  // namespace platform::http
