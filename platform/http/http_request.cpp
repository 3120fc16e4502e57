#include "platform/http/http_request.h"

#include "platform/base/win_error.h"
#include "platform/files/settings.h"
#include "platform/http/auth_scheme.h"
#include "platform/http/crack_url.h"
#include "platform/http/host_port.h"
#include "platform/http/http_errors.h"

namespace platform::http {
namespace {

constexpr std::int64_t kDefaultReceiveBufferBytes = 8 << 20;

// The path with the bytes a URL cannot carry as they are escaped (as WinHTTP escapes them).
std::string escapedPath(std::string_view path) {
  constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = path.starts_with('/') ? "" : "/";
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || kUnsafe.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    } else {
      out += c;
    }
  }
  return out;
}

std::string urlOf(const Connection& connection, std::string_view path, bool secure) {
  Scheme scheme = secure ? Scheme::Https : Scheme::Http;
  std::uint16_t port = connection.port() ? connection.port() : defaultPort(scheme);
  return std::string(secure ? "https://" : "http://") + bracketedHost(connection.host()) + ":" +
         std::to_string(port) + escapedPath(path);
}

bool fail(Win32Error error) {
  setLastError(error);
  return false;
}

}  // namespace

std::unique_ptr<Request> Request::open(const Connection& connection, std::string verb, std::string_view path,
                                       bool secure) {
  const SessionSettings& settings = connection.settings();
  TransferOptions options;
  options.url = urlOf(connection, path, secure);
  options.verb = verb.empty() ? "GET" : std::move(verb);
  options.userAgent = settings.userAgent;
  options.proxyUrl = settings.proxyUrl;
  options.timeouts = settings.timeouts;
  options.redirectPolicy = settings.redirectPolicy;
  options.async = settings.mode == SessionMode::Asynchronous;
  options.caFile = settingText("http.caFile", "");
  options.bufferLimit =
      static_cast<std::size_t>(std::max<std::int64_t>(settingInteger("http.receiveBufferBytes", kDefaultReceiveBufferBytes), 1));
  auto transfer = std::make_shared<Transfer>(options.async);
  return std::unique_ptr<Request>(new Request(std::move(transfer), std::move(options)));
}

Request::~Request() {
  if (owner_) transfer_->cancel(true);
}

bool Request::editable() {
  if (!owner_ || transfer_->closed()) return fail(kErrorInvalidHandle);
  if (sent_) return fail(kErrorIncorrectHandleState);
  return true;
}

bool Request::addHeaders(std::string_view text, HeaderMode mode) {
  return editable() && options_.headers.add(text, mode);
}

bool Request::setTimeouts(const Timeouts& timeouts) {
  if (!editable()) return false;
  options_.timeouts = timeouts;
  return true;
}

bool Request::setRedirectPolicy(RedirectPolicy policy) {
  if (!editable()) return false;
  options_.redirectPolicy = policy;
  return true;
}

bool Request::setProxyCredentials(std::uint32_t scheme, std::string_view user, std::string_view password) {
  if (!editable()) return false;
  if (!authSchemeAvailable(scheme)) return fail(kErrorInvalidParameter);
  if (user.empty()) return true;
  options_.proxyAuthScheme = scheme;
  options_.proxyUser = std::string(user);
  options_.proxyPassword = std::string(password);
  return true;
}

void Request::setStatusCallback(StatusCallback callback) {
  if (transfer_->async()) transfer_->setCallback(std::move(callback));
}

bool Request::send(std::string_view headers, std::string_view body) {
  if (!editable() || !options_.headers.add(headers, HeaderMode::Add)) return false;
  options_.body = std::string(body);
  options_.hasBody = !body.empty();
  if (!transfer_->start(std::move(options_))) return false;
  sent_ = true;
  return transfer_->async() || transfer_->waitUntilSent();
}

bool Request::receiveResponse() {
  if (transfer_->closed()) return fail(kErrorInvalidHandle);
  return transfer_->async() ? transfer_->requestHeaders() : transfer_->waitForHeaders();
}

bool Request::queryDataAvailable(std::size_t* available) {
  if (transfer_->closed()) return fail(kErrorInvalidHandle);
  if (transfer_->async()) return transfer_->requestDataAvailable();
  std::size_t count = 0;
  if (!transfer_->waitForData(count)) return false;
  if (available) *available = count;
  return true;
}

bool Request::readData(void* buffer, std::size_t length, std::size_t* bytesRead) {
  if (transfer_->closed()) return fail(kErrorInvalidHandle);
  auto* bytes = static_cast<char*>(buffer);
  if (transfer_->async()) return transfer_->requestRead(bytes, length);
  std::size_t count = 0;
  if (!transfer_->read(bytes, length, count)) return false;
  if (bytesRead) *bytesRead = count;
  return true;
}

std::optional<ResponseHeaders> Request::headersOrError() {
  std::optional<ResponseHeaders> headers = transfer_->finalHeaders();
  if (!headers) setLastError(kErrorIncorrectHandleState);
  return headers;
}

std::optional<int> Request::statusCode() {
  std::optional<ResponseHeaders> headers = headersOrError();
  if (!headers) return std::nullopt;
  if (headers->status() == 0) {
    setLastError(kErrorHeaderNotFound);
    return std::nullopt;
  }
  return headers->status();
}

std::optional<std::string> Request::header(std::string_view name) {
  std::optional<ResponseHeaders> headers = headersOrError();
  if (!headers) return std::nullopt;
  std::optional<std::string> value = headers->value(name);
  if (!value) setLastError(kErrorHeaderNotFound);
  return value;
}

std::optional<std::string> Request::rawHeaders() {
  std::optional<ResponseHeaders> headers = headersOrError();
  if (!headers) return std::nullopt;
  return headers->raw();
}

std::optional<AuthSchemes> Request::authSchemes() {
  std::optional<ResponseHeaders> headers = headersOrError();
  if (!headers) return std::nullopt;
  AuthSchemes schemes = headers->authSchemes();
  if (schemes.supported == 0) {
    setLastError(kErrorHeaderNotFound);
    return std::nullopt;
  }
  return schemes;
}

std::uint32_t Request::secureFailureFlags() { return transfer_->secureFailureFlags(); }

void Request::cancel() { transfer_->cancel(false); }

}  // namespace platform::http
