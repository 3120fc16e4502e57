// One connection and one request at a time to the download's server, through the synchronous HTTP
// facade: the size probe (HEAD), the byte-range probe, the ETag re-check and the GET of each
// download job. Every failure, transport or HTTP status, leaves a typed last error for the error
// manager. A 407 is answered once with the configured proxy credentials.
//
// One thread uses a downloader; closeRequest may come from another thread to end a blocked read
// (it cancels the request, which the using thread still holds until its call returns).
#pragma once

#include "download/download_clock.h"
#include "download/download_preferences.h"
#include "download/error_record.h"
#include "download/http_session.h"
#include "platform/base/win_error.h"
#include "platform/http/auto_proxy.h"
#include "platform/http/http_request.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The header queries of retrieveHeaderFromHttpRequest, by their WinHTTP query numbers.
enum class HttpHeaderQuery : std::uint32_t {
  ContentLength = 5,
  StatusCode = 19,
  RawHeaders = 22,
  RetryAfter = 36,
  AcceptRanges = 42,
  ETag = 54,
};

// Results of HttpDownloader::readData.
enum ReadResult : int {
  READ_ERROR = 0,
  READ_DATA = 1,
  READ_END = 2,
  READ_NOT_INITIALISED = 3,
};

class HttpDownloader {
 public:
  explicit HttpDownloader(DownloadClock& clock = systemDownloadClock()) : clock_(clock) {}
  ~HttpDownloader() { closeRequest(); }
  HttpDownloader(const HttpDownloader&) = delete;
  HttpDownloader& operator=(const HttpDownloader&) = delete;

  // Binds the session and the preferences and connects to the preferences' host; true when bound
  // already. The preferences must outlive the downloader; it writes their proxy fields after a 407.
  bool init(const HttpSession& session, DownloadPreferences& preferences);
  bool connect(const std::string& host);

  // HEAD, then the Content-Length (0 when there is none).
  bool fetchFileSize(std::uint64_t* size);
  bool parseContentLength(std::uint64_t* size);

  // Whether the server answers a request for the last 2 of `size` bytes with exactly them. With
  // `freshHead`, or when no request is open, a HEAD goes first.
  bool checkByteRangeSupport(std::uint64_t size, bool freshHead);

  // A GET of bytes `from` to `to` (answered by 206 with that range, or it fails), or of the whole file.
  bool startRangeDownload(std::uint64_t from, std::uint64_t to);
  bool startFullDownload();
  bool sendGet(bool full, std::uint64_t from, std::uint64_t to);
  bool sendRequest(const std::string& path, const std::string& verb, const std::string& headers, bool logHeaders);

  // Every body byte the facade has buffered, up to `max`, waiting for some when none is there.
  ReadResult readData(char* buffer, std::uint32_t& read, std::uint32_t max);

  // Closes the request and the connection; the downloader is unbound. True.
  bool closeRequest();

  DownloadErrorRecord getError() const;

  // The header of the current response. A missing Retry-After answers false and leaves the last
  // error alone; any other failure sets it.
  bool retrieveHeaderFromHttpRequest(HttpHeaderQuery query, std::string& out);

  // The user's proxy for `url` ("Using manually set proxy" or auto-proxy). False with the last
  // error set when the automatic proxy cannot be had; `out` then says no proxy.
  bool resolveProxy(platform::http::ProxyInfo& out, const std::string& url, bool bypassAutoDetect);

  // "Header contents: " and the response headers (secrets masked), at information level.
  void logResponseHeaders();

 private:
  struct LastError {
    DownloadErrorType type = ERROR_NONE;
    std::uint32_t code = 0;
    std::uint32_t retryAfterSeconds = 0;
    std::string message;
  };

  bool initHttpDownload(const std::string& headers, bool logHeaders);
  bool createRequest();
  bool sendOnce(const std::string& headers, bool logHeaders, bool& proxyChallenge);
  bool selectProxyAuthScheme();
  bool rangeAnswered(std::uint64_t from, std::uint64_t to);
  bool failWithRangeNotHonoured(std::uint64_t from, std::uint64_t to);
  bool probeRangeAnswer(std::uint64_t size);
  bool failProbeAnswer();
  bool failProbe(int tries, std::chrono::steady_clock::time_point started);

  // True for an error status, with the last error set from the rules of the preferences' modes.
  bool classifyHttpStatus(int status);
  void classifyWindowsError(platform::Win32Error error);
  void setError(DownloadErrorType type, std::uint32_t code, const std::string& message);

  std::shared_ptr<platform::http::Request> currentRequest() const;

  DownloadClock& clock_;
  mutable std::mutex lock_;  // the connection and the request, against closeRequest
  const platform::http::Session* session_ = nullptr;
  DownloadPreferences* preferences_ = nullptr;
  std::atomic<bool> initialised_{false};
  std::atomic<bool> requestActive_{false};
  LastError lastError_;
  bool statusFailure_ = false;  // the last failed request was answered with an error status
  std::string host_;
  std::string path_;
  std::string verb_;
  std::shared_ptr<platform::http::Connection> connection_;
  std::shared_ptr<platform::http::Request> request_;
};
