// The wait of an asynchronous request for its end: an unnamed completion event that a status
// notification sets, and the request's named cancel event, which any process of the account may
// signal by name to make the waiting request give up.
//
// The cancel event is a POSIX named semaphore "/<name>", created 0600 (auto-reset: a wait consumes
// one signal) and unlinked by the handle that created it. When the name exists already and belongs
// to this account, the handle shares it, as opening an existing named event does.
#pragma once

#include <semaphore.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::http {

// "tyx_http_cancel_port_" and the address of the request's message as a stream prints a pointer.
std::string cancelEventName(const void* message);

class CancelEvent {
 public:
  // Null with the last error: 123 for a name with "/" or over 250 bytes, 5 when the name exists
  // and another account owns it, or the errno of sem_open.
  static std::unique_ptr<CancelEvent> create(std::string name);
  ~CancelEvent();
  CancelEvent(const CancelEvent&) = delete;
  CancelEvent& operator=(const CancelEvent&) = delete;

  const std::string& name() const { return name_; }

 private:
  friend class CompletionEvent;
  CancelEvent(std::string name, sem_t* semaphore, bool created)
      : name_(std::move(name)), semaphore_(semaphore), created_(created) {}

  std::string name_;
  sem_t* semaphore_;
  bool created_;
};

// Signals the cancel event `name`; false with the last error (2 when there is no such event).
bool signalCancelEvent(std::string_view name);

enum class RequestWait { Completed, Cancelled, TimedOut };

// An unnamed auto-reset event.
class CompletionEvent {
 public:
  void set();

  // Until this event is set or `cancel` is signalled, at most `timeout`. Each consumes its signal;
  // a cancel signalled while the wait ends stays for the next wait.
  RequestWait waitOrCancel(CancelEvent& cancel, std::chrono::milliseconds timeout);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace platform::http
