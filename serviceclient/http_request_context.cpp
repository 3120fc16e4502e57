#include "serviceclient/http_request_context.h"

#include "serviceclient/transport_status.h"
#include "serviceclient/tyx_log.h"

namespace {

using platform::http::Notification;
using platform::http::Request;

constexpr std::size_t kGrowthStep = 8192;
constexpr int kNoContent = 204;
constexpr int kProxyAuthenticationRequired = 407;

}  // namespace

std::size_t grownAnswerCapacity(std::size_t capacity, std::size_t length, std::size_t available) {
  if (length + available + 1 <= capacity) return capacity;
  return capacity + kGrowthStep + (length + available - capacity) / kGrowthStep * kGrowthStep;
}

void HttpRequestContext::onStatus(Request& request, const Notification& notification) {
  switch (notification.kind) {
    case Notification::Kind::SendRequestComplete: request.receiveResponse(); break;
    case Notification::Kind::HeadersAvailable: onHeadersAvailable(request); break;
    case Notification::Kind::DataAvailable: onDataAvailable(request, notification.value); break;
    case Notification::Kind::ReadComplete: onReadComplete(request, notification.value); break;
    case Notification::Kind::RequestError:
      status_ = notification.value ? mapWinHttpError(notification.value) : kTransportHttpError;
      finish(request);
      break;
    case Notification::Kind::SecureFailure:
      tyxLog(kTyxLogError, "windows secure failure: %ld", static_cast<long>(notification.value));
      break;
  }
}

void HttpRequestContext::onHeadersAvailable(Request& request) {
  std::optional<int> code = request.statusCode();
  if (!code) {
    request.queryDataAvailable(nullptr);
    return;
  }
  if (*code == kProxyAuthenticationRequired) {
    tyxLog(kTyxLogError, "HTTP Request Status code:407. The proxy requires authentication.");
    status_ = credentialsGiven_ ? kTransportProxyAuthRefused : kTransportProxyAuthRequired;
  } else if (*code >= 400 && *code <= 599) {
    status_ = *code < 500 ? kTransportClientError : kTransportServerError;
    tyxLog(kTyxLogInfo, "HTTP Request Status code %d, returning error.", *code);
  } else if (*code != kNoContent) {
    tyxLog(kTyxLogInfo, "HTTP Request Status code %d.", *code);
    request.queryDataAvailable(nullptr);
    return;
  }
  finish(request);
}

bool HttpRequestContext::reserve(std::size_t available) {
  std::size_t wanted = grownAnswerCapacity(capacity_, length_, available);
  if (wanted != capacity_) {
    // A failed growth keeps the buffer as it was; the request then ends by its time-out.
    if (char* grown = static_cast<char*>(std::realloc(buffer_.get(), wanted))) {
      buffer_.release();
      buffer_.reset(grown);
      capacity_ = wanted;
    }
  }
  return capacity_ >= length_ + available + 1;
}

void HttpRequestContext::onDataAvailable(Request& request, std::size_t available) {
  if (reserve(available)) request.readData(buffer_.get() + length_, available, nullptr);
}

void HttpRequestContext::onReadComplete(Request& request, std::size_t read) {
  length_ += read;
  buffer_.get()[length_] = '\0';
  if (read > 0) {
    request.queryDataAvailable(nullptr);
    return;
  }
  complete_ = true;
  finish(request);
}

void HttpRequestContext::finish(Request& request) {
  request.setStatusCallback(nullptr);
  completion_.set();
}

std::optional<std::string> HttpRequestContext::answer() const {
  if (!buffer_ || !complete_) return std::nullopt;
  return std::string(buffer_.get(), length_);
}
