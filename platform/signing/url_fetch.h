// One bounded GET of a small document (a certificate revocation list) over http://, https:// or file://.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct UrlFetchResult {
  bool ok = false;
  std::vector<std::uint8_t> body;
  std::string error;  // what failed, naming the URL
};

// No redirects, TLS verification always on, at most `maxBytes` of body, done within `timeoutMs`.
// An http(s) answer other than 200 is a failure.
UrlFetchResult fetchUrl(const std::string& url, std::size_t maxBytes, long timeoutMs);

}  // namespace platform
