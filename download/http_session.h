// The HTTP session of one download: the preferences' user agent, the user's proxy, the time-outs
// ("download.resolveTimeoutMs" 0 = none, "download.connectTimeoutMs" 45000, "download.sendTimeoutMs"
// 45000, "download.receiveTimeoutMs" 20000) and redirects always followed (never from https to
// http: the facade refuses those). Every downloader of the download opens its requests on it.
#pragma once

#include "download/download_preferences.h"
#include "download/download_records.h"
#include "platform/http/http_session.h"

#include <memory>

class HttpSession {
 public:
  // False with `error` filled when the session cannot be used. A proxy that cannot be resolved
  // fills `error` too, but the session opens without a proxy.
  bool open(const DownloadPreferences* preferences, DownloadError* error);
  void close() { session_.reset(); }

  // Null while closed.
  const platform::http::Session* handle() const { return session_.get(); }

 private:
  std::unique_ptr<platform::http::Session> session_;
};
