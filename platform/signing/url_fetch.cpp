/*
 * Downloads one document into memory through a curl easy handle made for that call. The body flows
 * from curl through `collect` into the result, and the size limit is enforced there as the data
 * arrives. Failures come back as text in the result, which may then hold part of a body, so `ok`
 * has to be checked first.
 */
#include "platform/signing/url_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct Sink {
  std::vector<std::uint8_t>* body;
  std::size_t maxBytes;
  bool overflow = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t length = size * count;
  // A chunk that would cross the limit is dropped whole: with a limit of 10 and 8 bytes stored, 2
  // more fit but 3 store nothing.
  if (sink->body->size() + length > sink->maxBytes) {
    sink->overflow = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body->insert(sink->body->end(), data, data + length);
  return length;
}

void initialiseCurlOnce() {
  static std::once_flag once;
  // Makes threads that fetch for the first time at once wait for a single global initialisation.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

UrlFetchResult fetchUrl(const std::string& url, std::size_t maxBytes, long timeoutMs) {
  initialiseCurlOnce();
  UrlFetchResult result;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result.error = "cannot create a transfer for " + url;
    return result;
  }
  Sink sink{&result.body, maxBytes};
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  CURLcode code = curl_easy_perform(handle);
  // Tested before `code`, which would report only a general write error for this case.
  if (sink.overflow) {
    result.error = url + " is larger than " + std::to_string(maxBytes) + " bytes";
    return result;
  }
  if (code != CURLE_OK) {
    result.error = "cannot fetch " + url + ": " + curl_easy_strerror(code);
    return result;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 0 && status != 200) {
    result.error = url + " answered HTTP status " + std::to_string(status);
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace platform
