#include "platform/http/transfer.h"

#include "platform/http/ascii_text.h"
#include "platform/http/engine.h"
#include "platform/http/http_errors.h"
#include "platform/http/http_request.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// The scheme of `location` resolved against `base`; empty when it cannot be resolved.
std::string schemeOfRedirect(const char* base, const std::string& location) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
    return {};
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return {};
  std::unique_ptr<char, CurlTextDeleter> owned(scheme);
  return scheme;
}

Transfer* self(void* pointer) { return static_cast<Transfer*>(pointer); }

}  // namespace

Transfer::~Transfer() {
  if (easy_) curl_easy_cleanup(easy_);
  curl_slist_free_all(headerList_);
}

// Under the lock: false with the last error when the transfer cannot start (any more).
bool Transfer::startable() const {
  if (!started_ && !closed_ && !ended_) return true;
  setLastError(closed_ ? kErrorInvalidHandle : ended_ ? kErrorOperationCancelled : kErrorIncorrectHandleState);
  return false;
}

bool Transfer::start(TransferOptions options) {
  {
    std::lock_guard guard(lock_);
    if (!startable()) return false;
  }
  if (!configure(options)) return false;
  std::lock_guard guard(lock_);
  if (!startable()) return false;  // cancelled or closed meanwhile
  started_ = true;
  lastActivity_ = std::chrono::steady_clock::now();
  if (async_) pending_ = Step::Send;
  // Under the lock: the abort of a cancel from another thread is posted after this.
  Engine::instance().start(shared_from_this());
  return true;
}

Win32Error Transfer::failure() const { return error_ ? error_ : kErrorInvalidServerResponse; }

// Under the lock. Bytes buffered before a cancellation are not handed out any more.
bool Transfer::cancelled() const { return ended_ && error_ == kErrorOperationCancelled; }

bool Transfer::waitUntilSent() {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [this] { return sent_ || ended_; });
  if (sent_) return true;
  setLastError(failure());
  return false;
}

bool Transfer::waitForHeaders() {
  std::unique_lock lock(lock_);
  if (!started_) {
    setLastError(kErrorIncorrectHandleState);
    return false;
  }
  changed_.wait(lock, [this] { return final_ || ended_; });
  if (!cancelled() && (final_ || error_ == 0)) return true;
  setLastError(failure());
  return false;
}

bool Transfer::waitForData(std::size_t& available) {
  std::unique_lock lock(lock_);
  if (!started_) {
    setLastError(kErrorIncorrectHandleState);
    return false;
  }
  changed_.wait(lock, [this] { return received_.size() > 0 || ended_; });
  available = cancelled() ? 0 : received_.size();
  if (available > 0 || error_ == 0) return true;
  setLastError(failure());
  return false;
}

bool Transfer::read(char* buffer, std::size_t length, std::size_t& bytesRead) {
  std::size_t available = 0;
  if (!waitForData(available)) return false;
  std::lock_guard guard(lock_);
  bytesRead = takeBody(buffer, length);
  return true;
}

// Under the lock. Takes bytes and lets libcurl receive again once there is room.
std::size_t Transfer::takeBody(char* buffer, std::size_t length) {
  std::size_t taken = received_.take(buffer, length);
  if (paused_ && received_.size() <= bufferLimit_ / 2) {
    paused_ = false;
    Engine::instance().resume(shared_from_this());
  }
  return taken;
}

bool Transfer::beginStep(Step step) {
  {
    std::lock_guard guard(lock_);
    if (closed_ || cancelled() || pending_ != Step::None || !started_) {
      setLastError(closed_ ? kErrorInvalidHandle : cancelled() ? kErrorOperationCancelled : kErrorIncorrectHandleState);
      return false;
    }
    pending_ = step;
  }
  markForDelivery();
  return true;
}

bool Transfer::requestHeaders() { return beginStep(Step::Headers); }

bool Transfer::requestDataAvailable() { return beginStep(Step::Data); }

bool Transfer::requestRead(char* buffer, std::size_t length) {
  {
    std::lock_guard guard(lock_);
    readBuffer_ = buffer;
    readLength_ = length;
  }
  return beginStep(Step::Read);
}

void Transfer::setCallback(StatusCallback callback) {
  {
    std::lock_guard guard(lock_);
    if (closed_) return;
    callback_ = std::move(callback);
  }
  markForDelivery();
}

void Transfer::cancel(bool close) {
  bool started = false;
  bool running = false;
  {
    std::lock_guard guard(lock_);
    if (close) {
      closed_ = true;
      callback_ = nullptr;
    }
    started = started_;
    running = started_ && !ended_;
    if (!started_ && !ended_) {
      ended_ = true;
      error_ = kErrorOperationCancelled;
    }
  }
  if (!started) return;  // nothing was handed to the engine
  Engine& engine = Engine::instance();
  if (running) engine.abort(shared_from_this(), kErrorOperationCancelled);
  if (!close || engine.onEngineThread()) return;
  // A notification may still be running (also after the end of the transfer): let it return.
  std::unique_lock lock(lock_);
  changed_.wait(lock, [this] { return !delivering_; });
}

bool Transfer::closed() {
  std::lock_guard guard(lock_);
  return closed_;
}

std::optional<ResponseHeaders> Transfer::finalHeaders() {
  std::lock_guard guard(lock_);
  return final_;
}

std::uint32_t Transfer::secureFailureFlags() {
  std::lock_guard guard(lock_);
  return secureFlags_;
}

void Transfer::finish(CURLcode code) {
  long connectCode = 0;
  long verifyResult = 0;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
  {
    std::lock_guard guard(lock_);
    if (ended_) return;
    Win32Error error = kErrorSuccess;
    if (abortReason_) {
      error = abortReason_;
    } else if (code != CURLE_OK && connectCode >= 300) {
      // The proxy refused the tunnel: its answer is the response, so a 407 stays a 407.
      if (!block_ || block_->status() != connectCode) block_.emplace("HTTP/1.1 " + std::to_string(connectCode));
      final_ = block_;
      sent_ = true;
    } else if (code != CURLE_OK) {
      error = winHttpErrorFromCurl(code);
      if (error == kErrorSecureFailure) secureFlags_ = http::secureFailureFlags(code, verifyResult);
    } else {
      sent_ = true;
      if (!final_) final_ = block_;
    }
    ended_ = true;
    error_ = error;
    changed_.notify_all();
  }
  markForDelivery();
}

void Transfer::abort(Win32Error error) {
  {
    std::lock_guard guard(lock_);
    if (ended_) return;
    ended_ = true;
    error_ = error;
    changed_.notify_all();
  }
  markForDelivery();
}

std::optional<std::chrono::steady_clock::time_point> Transfer::idleDeadline() {
  std::lock_guard guard(lock_);
  if (!sent_ || ended_ || paused_) return std::nullopt;
  std::chrono::milliseconds limit = uploadDone_ ? timeouts_.receive : timeouts_.send;
  if (limit.count() <= 0) return std::nullopt;
  return lastActivity_ + limit;
}

void Transfer::resumeReceiving() {
  {
    std::lock_guard guard(lock_);
    lastActivity_ = std::chrono::steady_clock::now();
  }
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

void Transfer::markForDelivery() {
  if (!async_ || markedForDelivery_.exchange(true)) return;
  Engine::instance().deliver(shared_from_this());
}

// Under the lock: the notification that ends the pending step, if its time has come.
std::optional<Notification> Transfer::nextNotification() {
  using Kind = Notification::Kind;
  bool bodyReady = received_.size() > 0 || (ended_ && error_ == 0);
  auto complete = [this](Kind kind, std::size_t value) {
    pending_ = Step::None;
    return Notification{kind, static_cast<std::uint32_t>(std::min<std::size_t>(value, UINT32_MAX))};
  };
  if (pending_ == Step::None) return std::nullopt;
  switch (cancelled() ? Step::None : pending_) {
    case Step::None: break;
    case Step::Send:
      if (sent_) return complete(Kind::SendRequestComplete, 0);
      break;
    case Step::Headers:
      if (final_ || (ended_ && error_ == 0)) return complete(Kind::HeadersAvailable, 0);
      break;
    case Step::Data:
      if (bodyReady) return complete(Kind::DataAvailable, received_.size());
      break;
    case Step::Read:
      if (bodyReady) return complete(Kind::ReadComplete, takeBody(readBuffer_, readLength_));
      break;
  }
  if (!ended_ || error_ == 0) return std::nullopt;
  if (error_ == kErrorSecureFailure && !secureReported_) {
    secureReported_ = true;
    return Notification{Kind::SecureFailure, secureFlags_};
  }
  return complete(Kind::RequestError, error_);
}

void Transfer::deliverNotifications() {
  markedForDelivery_ = false;
  std::unique_lock lock(lock_);
  while (!closed_ && callback_) {
    std::optional<Notification> next = nextNotification();
    if (!next) break;
    StatusCallback callback = callback_;  // it may unregister itself while it runs
    delivering_ = true;
    lock.unlock();
    Request view(shared_from_this());
    callback(view, *next);
    lock.lock();
    delivering_ = false;
    changed_.notify_all();
  }
}

// --- libcurl's callbacks, on the engine thread ---

std::size_t Transfer::onHeader(char* data, std::size_t size, std::size_t count, void* pointer) {
  return self(pointer)->headerLine(std::string_view(data, size * count));
}

std::size_t Transfer::headerLine(std::string_view line) {
  std::lock_guard guard(lock_);
  lastActivity_ = std::chrono::steady_clock::now();
  if (line.starts_with("HTTP/")) {
    block_.emplace(line);
    blockComplete_ = false;
  } else if (!block_ || blockComplete_) {
    // a trailer after a chunked body: not part of the headers
  } else if (trimmed(line).empty()) {
    blockComplete_ = true;
    if (!endOfHeaderBlock()) return 0;
  } else {
    block_->addLine(line);
  }
  return line.size();
}

// Under the lock, at the empty line that ends a block. The block is the final response unless it
// is an interim 1xx, the proxy's answer to CONNECT (it comes before the request is sent) or a
// redirect that libcurl follows. False refuses the redirect.
bool Transfer::endOfHeaderBlock() {
  int status = block_->status();
  if (status < 200 || !sent_) return true;
  bool followed = followRedirects_ && status < 400 && status >= 300 && block_->value("Location");
  if (followed) {
    if (redirectAllowed(*block_)) return true;
    abortReason_ = kErrorRedirectFailed;
    return false;
  }
  final_ = block_;
  changed_.notify_all();
  markForDelivery();
  return true;
}

bool Transfer::redirectAllowed(const ResponseHeaders& block) {
  char* current = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &current);
  if (!current) return false;
  std::string target = schemeOfRedirect(current, *block.value("Location"));
  bool fromHttps = std::string_view(current).starts_with("https:");
  if (equalsIgnoringCase(target, "https")) return true;
  return equalsIgnoringCase(target, "http") && !fromHttps;
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t count, void* pointer) {
  Transfer& transfer = *self(pointer);
  std::size_t length = size * count;
  {
    std::lock_guard guard(transfer.lock_);
    if (!transfer.final_) transfer.final_ = transfer.block_;  // the body has begun
    if (transfer.received_.size() > 0 && transfer.received_.size() + length > transfer.bufferLimit_) {
      transfer.paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    transfer.received_.append(data, length);
    transfer.lastActivity_ = std::chrono::steady_clock::now();
    transfer.changed_.notify_all();
  }
  transfer.markForDelivery();
  return length;
}

std::size_t Transfer::onUpload(char* data, std::size_t size, std::size_t count, void* pointer) {
  Transfer& transfer = *self(pointer);
  std::lock_guard guard(transfer.lock_);
  std::size_t length = std::min(size * count, transfer.body_.size() - transfer.uploadOffset_);
  std::memcpy(data, transfer.body_.data() + transfer.uploadOffset_, length);
  transfer.uploadOffset_ += length;
  transfer.uploadDone_ = transfer.uploadOffset_ == transfer.body_.size();
  transfer.lastActivity_ = std::chrono::steady_clock::now();
  return length;
}

int Transfer::onSeek(void* pointer, curl_off_t offset, int origin) {
  Transfer& transfer = *self(pointer);
  std::lock_guard guard(transfer.lock_);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > transfer.body_.size())
    return CURL_SEEKFUNC_FAIL;
  transfer.uploadOffset_ = static_cast<std::size_t>(offset);
  transfer.uploadDone_ = transfer.uploadOffset_ == transfer.body_.size();
  return CURL_SEEKFUNC_OK;
}

// Called once the connection (and any proxy tunnel) stands, before each request goes out.
int Transfer::onPrerequest(void* pointer, char*, char*, int, int) {
  Transfer& transfer = *self(pointer);
  {
    std::lock_guard guard(transfer.lock_);
    transfer.sent_ = true;
    transfer.uploadDone_ = transfer.uploadOffset_ == transfer.body_.size();
    transfer.lastActivity_ = std::chrono::steady_clock::now();
    transfer.changed_.notify_all();
  }
  transfer.markForDelivery();
  return CURL_PREREQFUNC_OK;
}

}  // namespace platform::http
