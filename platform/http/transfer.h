// One request's transfer: the libcurl easy handle, what libcurl's callbacks deliver on the engine
// thread, and what the caller waits for. Internal to the facade; Request is its public face.
//
// Two ways to drive it share this state. Synchronous: the caller's thread waits on the condition
// variable for the send, the final headers and body bytes. Asynchronous: the caller asks for the
// next step and the engine thread delivers the matching notification once the state allows it, one
// at a time and never from inside another notification.
#pragma once

#include "platform/base/win_error.h"
#include "platform/http/byte_queue.h"
#include "platform/http/http_options.h"
#include "platform/http/request_headers.h"
#include "platform/http/response_headers.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::http {

class Request;

struct Notification {
  enum class Kind {
    SendRequestComplete,
    HeadersAvailable,
    DataAvailable,  // value: bytes available, 0 at the end of the body
    ReadComplete,   // value: bytes read, 0 at the end of the body
    RequestError,   // value: the WinHTTP error number
    SecureFailure,  // value: the secure-failure flags; a RequestError 12175 follows
  };
  Kind kind;
  std::uint32_t value = 0;
};

// Runs on the engine thread. `request` is valid for the call only; after the owner closed it,
// every call on it is a no-op that fails.
using StatusCallback = std::function<void(Request& request, const Notification& notification)>;

struct TransferOptions {
  std::string url;
  std::string verb = "GET";
  RequestHeaders headers;
  std::string body;
  bool hasBody = false;
  std::string userAgent;
  std::string proxyUrl;  // empty: no proxy
  std::uint32_t proxyAuthScheme = 0;  // WINHTTP_AUTH_SCHEME_* of the credentials
  std::string proxyUser;
  std::string proxyPassword;
  Timeouts timeouts;
  RedirectPolicy redirectPolicy = RedirectPolicy::DisallowHttpsToHttp;
  std::string caFile;  // empty: the system bundle
  std::size_t bufferLimit = 0;
  bool async = false;
};

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  explicit Transfer(bool async) : async_(async) {}
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  bool async() const { return async_; }

  // --- caller side (any thread but the engine's, for the waiting calls) ---

  // Builds the easy handle and hands it to the engine. False with the last error set.
  bool start(TransferOptions options);
  bool waitUntilSent();
  bool waitForHeaders();
  // Bytes buffered once some are there or the body ended; false at an error.
  bool waitForData(std::size_t& available);
  bool read(char* buffer, std::size_t length, std::size_t& bytesRead);

  // Asynchronous steps: each answers at once; its notification follows.
  bool requestHeaders();
  bool requestDataAvailable();
  bool requestRead(char* buffer, std::size_t length);

  void setCallback(StatusCallback callback);
  // Ends the transfer with 12017; with `close`, no notification is delivered from now on and, off
  // the engine thread, a notification that is being delivered has returned when this returns.
  void cancel(bool close);
  bool closed();

  std::optional<ResponseHeaders> finalHeaders();
  std::uint32_t secureFailureFlags();

  // --- engine side (engine thread only) ---

  CURL* easy() const { return easy_; }
  // libcurl's result for the transfer; it leaves the engine's multi handle.
  void finish(CURLcode code);
  // Ends it with `error` (cancellation, idle time-out) before libcurl is done.
  void abort(Win32Error error);
  // The idle deadline, when one runs now.
  std::optional<std::chrono::steady_clock::time_point> idleDeadline();
  void resumeReceiving();
  // Delivers every notification the state allows.
  void deliverNotifications();

 private:
  enum class Step { None, Send, Headers, Data, Read };

  bool startable() const;
  bool configure(const TransferOptions& options);
  void configureBody(const TransferOptions& options);
  void configureHeaders(const TransferOptions& options);
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onUpload(char* data, std::size_t size, std::size_t count, void* self);
  static int onSeek(void* self, curl_off_t offset, int origin);
  static int onPrerequest(void* self, char*, char*, int, int);
  std::size_t headerLine(std::string_view line);
  bool endOfHeaderBlock();
  bool redirectAllowed(const ResponseHeaders& block);
  void endWith(Win32Error error);
  std::size_t takeBody(char* buffer, std::size_t length);
  bool beginStep(Step step);
  std::optional<Notification> nextNotification();
  void markForDelivery();
  Win32Error failure() const;
  bool cancelled() const;

  const bool async_;
  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  std::string body_;
  std::size_t uploadOffset_ = 0;
  std::size_t bufferLimit_ = 0;
  Timeouts timeouts_;
  bool followRedirects_ = false;

  std::mutex lock_;
  std::condition_variable changed_;
  bool started_ = false;
  bool sent_ = false;
  bool ended_ = false;
  bool closed_ = false;
  bool paused_ = false;
  bool uploadDone_ = false;
  Win32Error error_ = 0;
  Win32Error abortReason_ = 0;
  std::uint32_t secureFlags_ = 0;
  std::optional<ResponseHeaders> block_;  // the header block being read or last read
  bool blockComplete_ = false;
  std::optional<ResponseHeaders> final_;
  ByteQueue received_;
  std::chrono::steady_clock::time_point lastActivity_;

  StatusCallback callback_;
  Step pending_ = Step::None;
  char* readBuffer_ = nullptr;
  std::size_t readLength_ = 0;
  bool secureReported_ = false;
  bool delivering_ = false;
  std::atomic<bool> markedForDelivery_{false};
};

}  // namespace platform::http
