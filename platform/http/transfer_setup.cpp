// How a transfer's options become libcurl options: HTTP/1.1 only, TLS verification always on, no
// content decoding, no proxy from the environment, no bypass list, no headers of libcurl's own
// beyond what HTTP needs.
#include "platform/http/auth_scheme.h"
#include "platform/http/http_errors.h"
#include "platform/http/transfer.h"

#include <algorithm>
#include <limits>

namespace platform::http {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kReceiveChunkBytes = 512 * 1024;

long connectLimitMs(const Timeouts& timeouts) {
  if (timeouts.connect.count() <= 0) return std::numeric_limits<int>::max();
  return static_cast<long>(timeouts.connect.count() + std::max<long long>(timeouts.resolve.count(), 0));
}

// The request goes out with a body (possibly empty), as a POST does.
bool sendsBody(const TransferOptions& options) {
  return options.verb != "HEAD" && (options.hasBody || options.verb == "POST" || options.verb == "PUT");
}

curl_slist* appended(curl_slist* list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list, line.c_str());
  return grown ? grown : list;  // on failure the list is unchanged
}

}  // namespace

bool Transfer::configure(const TransferOptions& options) {
  easy_ = curl_easy_init();
  if (!easy_) {
    setLastError(kErrorNotEnoughMemory);
    return false;
  }
  body_ = options.body;
  bufferLimit_ = std::max<std::size_t>(options.bufferLimit, 1);
  timeouts_ = options.timeouts;
  followRedirects_ = options.redirectPolicy != RedirectPolicy::Never;

  curl_easy_setopt(easy_, CURLOPT_URL, options.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveChunkBytes);
  curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, connectLimitMs(options.timeouts));
  if (!options.userAgent.empty()) curl_easy_setopt(easy_, CURLOPT_USERAGENT, options.userAgent.c_str());

  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) {
    curl_easy_setopt(easy_, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
  }

  // An empty proxy text keeps libcurl from reading any *_proxy variable.
  curl_easy_setopt(easy_, CURLOPT_PROXY, options.proxyUrl.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy_, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  if (!options.proxyUser.empty()) {
    curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, options.proxyUser.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, options.proxyPassword.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, static_cast<long>(curlAuthOf(options.proxyAuthScheme).value_or(CURLAUTH_BASIC)));
  }

  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Transfer::onPrerequest);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
  configureBody(options);
  configureHeaders(options);
  return true;
}

void Transfer::configureBody(const TransferOptions& options) {
  const std::string& verb = options.verb;
  if (verb == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    return;
  }
  if (!sendsBody(options)) {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    if (verb != "GET") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, verb.c_str());
    return;
  }
  curl_easy_setopt(easy_, CURLOPT_POST, 1L);
  curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
  curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &Transfer::onUpload);
  curl_easy_setopt(easy_, CURLOPT_READDATA, this);
  curl_easy_setopt(easy_, CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
  curl_easy_setopt(easy_, CURLOPT_SEEKDATA, this);
  if (verb != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, verb.c_str());
}

// The caller's headers in their order, and libcurl's own Expect:, Accept: and (for a body)
// Content-Type: taken out unless the caller sends them.
void Transfer::configureHeaders(const TransferOptions& options) {
  for (const RequestHeaders::Field& field : options.headers.fields()) {
    // libcurl sends "Name;" as a header with an empty value; "Name:" would remove it.
    std::string line = field.value.empty() ? field.name + ";" : field.name + ": " + field.value;
    headerList_ = appended(headerList_, line);
  }
  for (std::string name : {"Expect", "Accept", "Content-Type"}) {
    if (options.headers.has(name) || (name == "Content-Type" && !sendsBody(options))) continue;
    headerList_ = appended(headerList_, name + ":");
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
}

}  // namespace platform::http
