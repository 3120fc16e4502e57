// What the status notifications of one request collect: the answer, its completion and the
// transport status. The sender and the status callback share it; the callback writes it before it
// sets the completion event, and the sender reads it only after its wait saw that event.
#pragma once

#include "platform/http/cancel_event.h"
#include "platform/http/http_request.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

// The capacity the answer buffer grows to when `available` more bytes come to `length` bytes in a
// buffer of `capacity`: by 8 KiB, plus what the new bytes need beyond that in whole 8 KiB steps.
// One byte stays reserved for the terminator.
std::size_t grownAnswerCapacity(std::size_t capacity, std::size_t length, std::size_t available);

class HttpRequestContext {
 public:
  void setCredentialsGiven() { credentialsGiven_ = true; }

  // The request's status callback.
  void onStatus(platform::http::Request& request, const platform::http::Notification& notification);

  platform::http::CompletionEvent& completion() { return completion_; }

  // Once the completion event was seen: the transport status, and the answer when it was read whole.
  int status() const { return status_; }
  std::optional<std::string> answer() const;

 private:
  struct FreeBytes {
    void operator()(char* bytes) const { std::free(bytes); }
  };

  void onHeadersAvailable(platform::http::Request& request);
  void onDataAvailable(platform::http::Request& request, std::size_t available);
  void onReadComplete(platform::http::Request& request, std::size_t read);
  // No further notification is wanted: unregisters the callback, then sets the completion event.
  void finish(platform::http::Request& request);
  bool reserve(std::size_t available);

  std::unique_ptr<char, FreeBytes> buffer_;  // null until data comes; always zero-terminated
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
  bool complete_ = false;
  bool credentialsGiven_ = false;
  platform::http::CompletionEvent completion_;
  int status_ = 0;
};
