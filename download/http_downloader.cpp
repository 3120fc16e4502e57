#include "download/http_downloader.h"

#include "download/engine_files.h"
#include "download/engine_log.h"
#include "platform/http/http_errors.h"
#include "platform/http/log_masking.h"

#include <algorithm>
#include <cstring>

using platform::http::Connection;
using platform::http::Request;

namespace {

// Name resolution and refused connections are expected where a machine is offline.
bool isOfflineError(std::uint32_t code) {
  return code == platform::http::kErrorNameNotResolved || code == platform::http::kErrorCannotConnect;
}

const char* headerName(HttpHeaderQuery query) {
  switch (query) {
    case HttpHeaderQuery::ContentLength: return "Content-Length";
    case HttpHeaderQuery::RetryAfter: return "Retry-After";
    case HttpHeaderQuery::AcceptRanges: return "Accept-Ranges";
    case HttpHeaderQuery::ETag: return "ETag";
    case HttpHeaderQuery::StatusCode:
    case HttpHeaderQuery::RawHeaders: break;
  }
  return "";
}

// "[v6]" as the preferences keep an IPv6 literal; the facade takes the address without brackets.
std::string hostWithoutBrackets(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

bool HttpDownloader::init(const HttpSession& session, DownloadPreferences& preferences) {
  if (initialised_) return true;
  if (!session.handle()) {
    setError(ERROR_NOT_INITIALIZED, 0, {});
    return false;
  }
  session_ = session.handle();
  preferences_ = &preferences;
  bool connected = connect(preferences.host);
  path_ = preferences.path;
  initialised_ = connected;
  return connected;
}

bool HttpDownloader::connect(const std::string& host) {
  std::shared_ptr<Connection> connection =
      Connection::open(*session_, hostWithoutBrackets(host), static_cast<std::uint16_t>(preferences_->port));
  platform::Win32Error error = platform::lastError();
  {
    std::lock_guard hold(lock_);
    connection_ = connection;
  }
  if (!connection) {
    classifyWindowsError(error);
    return false;
  }
  host_ = host;
  return true;
}

std::shared_ptr<Request> HttpDownloader::currentRequest() const {
  std::lock_guard hold(lock_);
  return request_;
}

bool HttpDownloader::fetchFileSize(std::uint64_t* size) {
  engineLog().trace("Fetching the file size of %s/%s", host_.c_str(), urlForLog(path_).c_str());
  return sendRequest(path_, "HEAD", preferences_->headerText, false) && parseContentLength(size);
}

bool HttpDownloader::parseContentLength(std::uint64_t* size) {
  logResponseHeaders();
  std::string text;
  std::uint64_t length = 0;
  if (retrieveHeaderFromHttpRequest(HttpHeaderQuery::ContentLength, text)) {
    parseUInt64(text, length);
  } else {
    engineLog().trace("content - length field was not found in header. Resorting to single thread downloading");
  }
  if (size) *size = length;
  engineLog().trace("the remote file size now is %llu", static_cast<unsigned long long>(length));
  return true;
}

bool HttpDownloader::startRangeDownload(std::uint64_t from, std::uint64_t to) {
  requestActive_ = sendGet(false, from, to);
  return requestActive_;
}

bool HttpDownloader::startFullDownload() {
  requestActive_ = sendGet(true, 0, 0);
  return requestActive_;
}

bool HttpDownloader::sendGet(bool full, std::uint64_t from, std::uint64_t to) {
  if (!initialised_) {
    setError(ERROR_NOT_INITIALIZED, 0, {});
    return false;
  }
  if (requestActive_) return true;
  std::string headers = preferences_->headerText;
  if (!full) headers += "Range: bytes=" + formatUInt64(from) + "-" + formatUInt64(to) + "\r\n";
  if (!sendRequest(path_, "GET", headers, false)) return false;
  return full || rangeAnswered(from, to) || failWithRangeNotHonoured(from, to);
}

bool HttpDownloader::sendRequest(const std::string& path, const std::string& verb, const std::string& headers,
                                 bool logHeaders) {
  path_ = path;
  verb_ = verb;
  if (initHttpDownload(headers, logHeaders)) return true;
  const char* format = "Failed to send the request to server to get the response - %d";
  if (isOfflineError(lastError_.code))
    engineLog().trace(format, static_cast<int>(lastError_.code));
  else
    engineLog().error("", format, static_cast<int>(lastError_.code));
  return false;
}

bool HttpDownloader::initHttpDownload(const std::string& headers, bool logHeaders) {
  bool proxyChallenge = false;
  if (sendOnce(headers, logHeaders, proxyChallenge)) return true;
  if (!proxyChallenge) return false;
  preferences_->useProxyCredentials = true;
  selectProxyAuthScheme();
  engineLog().trace("Trying to authenticate Proxy using latest set preferences  - username(****) and password(****)");
  // A second 407 fails the request with its own error.
  return sendOnce(headers, logHeaders, proxyChallenge);
}

bool HttpDownloader::createRequest() {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard hold(lock_);
    request_.reset();
    connection = connection_;
  }
  if (!initialised_ || !connection) {
    setError(ERROR_NOT_INITIALIZED, 0, {});
    return false;
  }
  std::shared_ptr<Request> request = Request::open(*connection, verb_, path_, preferences_->secure != 0);
  // As WinHTTP's refresh flag: past any cache to the server itself; and the referrer.
  std::string fixed = "Referer: " + preferences_->referrer + "\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
  if (!request->addHeaders(fixed, platform::http::HeaderMode::Add)) {
    engineLog().trace("createRequest : failed to open the request handle");
    classifyWindowsError(platform::lastError());
    return false;
  }
  std::lock_guard hold(lock_);
  if (!initialised_) {  // closed by another thread meanwhile
    setError(ERROR_NOT_INITIALIZED, 0, {});
    return false;
  }
  request_ = std::move(request);
  return true;
}

// One request and its response; `proxyChallenge` tells a 407 apart from other failures.
bool HttpDownloader::sendOnce(const std::string& headers, bool logHeaders, bool& proxyChallenge) {
  statusFailure_ = false;
  if (!createRequest()) return false;
  std::shared_ptr<Request> request = currentRequest();
  const std::string& user = preferences_->settings.proxyUserName;
  if (preferences_->useProxyCredentials && !user.empty() &&
      !request->setProxyCredentials(preferences_->proxyAuthScheme, user, preferences_->settings.proxyPassword)) {
    classifyWindowsError(platform::lastError());
    engineLog().error("", "Failed to set the proxy credentials");
    return false;
  }
  if (!request->send(headers, {})) {
    classifyWindowsError(platform::lastError());
    std::lock_guard hold(lock_);
    request_.reset();
    return false;
  }
  if (!request->receiveResponse()) {
    engineLog().trace("initHttpDownload: failed to receive the response from server");
    classifyWindowsError(platform::lastError());
    return false;
  }
  if (logHeaders) logResponseHeaders();
  std::optional<int> status = request->statusCode();
  if (!status || !classifyHttpStatus(*status)) return true;
  statusFailure_ = true;
  proxyChallenge = lastError_.type == ERROR_HTTP_PROXY_AUTH;
  return false;
}

ReadResult HttpDownloader::readData(char* buffer, std::uint32_t& read, std::uint32_t max) {
  read = 0;
  std::shared_ptr<Request> request = currentRequest();
  if (!initialised_ || !requestActive_ || !request) {
    engineLog().trace("downloader is not initialized");
    setError(ERROR_NOT_INITIALIZED, 0, {});
    return READ_NOT_INITIALISED;
  }
  std::size_t available = 0;
  if (!request->queryDataAvailable(&available)) {
    platform::Win32Error error = platform::lastError();
    classifyWindowsError(error);
    engineLog().error("", "Error %d in WinHttpQueryDataAvailable.\n", static_cast<int>(error));
    return READ_ERROR;
  }
  std::size_t count = std::min<std::size_t>(available, max);
  if (count == 0) return READ_END;
  std::memset(buffer, 0, count);
  std::size_t got = 0;
  if (!request->readData(buffer, count, &got)) {
    platform::Win32Error error = platform::lastError();
    engineLog().error("", "Error %u in WinHttpReadData.\n", static_cast<unsigned>(error));
    classifyWindowsError(error);
    return READ_ERROR;
  }
  read = static_cast<std::uint32_t>(got);
  return READ_DATA;
}

bool HttpDownloader::closeRequest() {
  std::shared_ptr<Request> request;
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard hold(lock_);
    request = std::move(request_);
    connection = std::move(connection_);
    initialised_ = false;
    requestActive_ = false;
  }
  // A read blocked on another thread fails now; the last reference closes the handle.
  if (request) request->cancel();
  return true;
}

DownloadErrorRecord HttpDownloader::getError() const {
  DownloadErrorRecord record;
  record.type = lastError_.type;
  record.code = lastError_.code;
  record.retryAfterSeconds = static_cast<std::int32_t>(lastError_.retryAfterSeconds);
  record.message = lastError_.message;
  return record;
}

bool HttpDownloader::retrieveHeaderFromHttpRequest(HttpHeaderQuery query, std::string& out) {
  std::shared_ptr<Request> request = currentRequest();
  if (!request) {
    classifyWindowsError(platform::http::kErrorIncorrectHandleState);
    return false;
  }
  std::optional<std::string> value;
  if (query == HttpHeaderQuery::StatusCode) {
    std::optional<int> status = request->statusCode();
    if (status) value = std::to_string(*status);
  } else if (query == HttpHeaderQuery::RawHeaders) {
    value = request->rawHeaders();
  } else {
    value = request->header(headerName(query));
  }
  if (value) {
    out = std::move(*value);
    return true;
  }
  platform::Win32Error error = platform::lastError();
  if (query != HttpHeaderQuery::RetryAfter || error != platform::http::kErrorHeaderNotFound)
    classifyWindowsError(error);
  return false;
}

void HttpDownloader::logResponseHeaders() {
  std::shared_ptr<Request> request = currentRequest();
  std::optional<std::string> raw = request ? request->rawHeaders() : std::nullopt;
  if (!raw) return;
  engineLog().info("Header contents: \n%s", platform::http::headersForLog(*raw).c_str());
}
