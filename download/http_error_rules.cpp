// How the HTTP downloader types its failures: HTTP statuses by the download's modes, and the
// facade's WinHTTP errors, with the Retry-After of a back-off error.
#include "download/engine_files.h"
#include "download/engine_log.h"
#include "download/http_downloader.h"
#include "platform/http/http_errors.h"

namespace {

bool isSuccessStatus(int status) { return status == 100 || (status >= 200 && status <= 206) || status == 304; }

}  // namespace

bool HttpDownloader::classifyHttpStatus(int status) {
  if (isSuccessStatus(status)) return false;
  bool noRetrial = preferences_->noRetrialMode;
  bool singleStream = preferences_->singleStreamMode;
  DownloadErrorType type = ERROR_HTTP_FATAL;
  switch (status) {
    case 401: type = ERROR_HTTP_UNAUTHORIZED; break;
    case 404: type = ERROR_HTTP_NOT_FOUND; break;
    case 407: type = ERROR_HTTP_PROXY_AUTH; break;
    case 408: type = noRetrial ? ERROR_HTTP_FATAL : singleStream ? http_backoff_error : http_timeout_error; break;
    case 429: type = singleStream && !noRetrial ? http_backoff_error : ERROR_HTTP_FATAL; break;
    case 503:
    case 504: type = noRetrial ? ERROR_HTTP_FATAL : singleStream ? http_backoff_error : ERROR_HTTP_INTERMITTENT; break;
    default: break;
  }
  engineLog().error("", "The error has come and the http error code is - %d", status);
  setError(type, static_cast<std::uint32_t>(status), {});
  return true;
}

void HttpDownloader::classifyWindowsError(platform::Win32Error error) {
  using namespace platform::http;
  DownloadErrorType type = ERROR_HTTP_FATAL;
  std::string message;
  switch (error) {
    case 0: type = ERROR_NONE; break;
    case 7:
    case kErrorNameNotResolved:
    case kErrorCannotConnect:
      type = ERROR_HTTP_CANNOT_CONNECT;
      message = "Unable to connect to server";
      break;
    case platform::kErrorNotEnoughMemory: type = ERROR_OUT_OF_MEMORY; break;
    case kErrorTimeout: type = http_timeout_error; break;
    case kErrorInvalidUrl: type = ERROR_HTTP_NOT_FOUND; break;
    case kErrorOperationCancelled:
    case kErrorConnectionError:
      type = ERROR_HTTP_CONNECTION_ERR;
      message = "Connection is reset";
      break;
    case kErrorInvalidServerResponse: type = ERROR_HTTP_INVALID_RESPONSE; break;
    default: break;
  }
  setError(type, error, message);
  const char* format = "The windows error code is - %d";
  if (error == kErrorNameNotResolved || error == kErrorCannotConnect)
    engineLog().trace(format, static_cast<int>(error));
  else
    engineLog().error("", format, static_cast<int>(error));
}

void HttpDownloader::setError(DownloadErrorType type, std::uint32_t code, const std::string& message) {
  lastError_.retryAfterSeconds = 0;
  if (type == http_backoff_error) {
    std::shared_ptr<platform::http::Request> request = currentRequest();
    std::optional<std::string> header = request ? request->header("Retry-After") : std::nullopt;
    lastError_.retryAfterSeconds = header ? static_cast<std::uint32_t>(parseInt(*header)) : 0;
    std::uint32_t maximum = preferences_->retryAfterMaximum;
    if (lastError_.retryAfterSeconds > maximum) {
      engineLog().info("Value in Retry-After Header (%d) is greater than the Maximum Retryable value (%d). Treating "
                       "it as a Fatal error.",
                       static_cast<int>(lastError_.retryAfterSeconds), static_cast<int>(maximum));
      type = ERROR_HTTP_FATAL;
    }
  }
  lastError_.type = type;
  lastError_.code = code;
  lastError_.message = message;
}
