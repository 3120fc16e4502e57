#include "download/http_session.h"

#include "download/engine_log.h"
#include "download/http_downloader.h"
#include "platform/base/win_error.h"
#include "platform/files/settings.h"

using namespace platform::http;

namespace {

std::chrono::milliseconds timeoutSetting(std::string_view key, std::int64_t builtIn) {
  return std::chrono::milliseconds(std::max<std::int64_t>(platform::settingInteger(key, builtIn), 0));
}

Timeouts downloadTimeouts() {
  Timeouts timeouts;
  timeouts.resolve = timeoutSetting("download.resolveTimeoutMs", 0);
  timeouts.connect = timeoutSetting("download.connectTimeoutMs", 45000);
  timeouts.send = timeoutSetting("download.sendTimeoutMs", 45000);
  timeouts.receive = timeoutSetting("download.receiveTimeoutMs", 20000);
  return timeouts;
}

void fill(DownloadError* error, std::int32_t code, std::uint32_t systemError, const char* message) {
  if (!error) return;
  error->code = code;
  error->systemError = systemError;
  error->message = message;
  error->recoverable = true;
}

}  // namespace

bool HttpSession::open(const DownloadPreferences* preferences, DownloadError* error) {
  if (!preferences) {
    fill(error, kEngineInvalidInput, 0, "Input preference is null");
    return false;
  }
  close();
  session_ = Session::open(preferences->userAgent, ProxyInfo{}, SessionMode::Synchronous);
  if (!session_) {
    platform::Win32Error code = platform::lastError();
    fill(error, kEngineHttpError, code, "Failed to open http session");
    engineLog().error("", "failed to open the winhttp session - %d", static_cast<int>(code));
    return false;
  }
  ProxyInfo proxy;
  HttpDownloader resolver;
  if (!resolver.resolveProxy(proxy, preferences->url, preferences->bypassProxyAutoDetect)) {
    fill(error, kEngineHttpError, resolver.getError().code, "Failed to resolve machine proxy settings");
    engineLog().error("", "failed to resolve the proxy setting on the machine");
  }
  if (!session_->setProxy(proxy)) {
    fill(error, kEngineHttpError, platform::lastError(), "Failed to set proxy setting in http session");
    engineLog().error("", "failed to set the proxy option in the winhttp session");
    session_.reset();
    return false;
  }
  session_->setTimeouts(downloadTimeouts());
  session_->setRedirectPolicy(RedirectPolicy::Always);
  return true;
}
