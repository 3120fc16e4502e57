// What the fault server does for one request, read from the query of its target:
//   size=N          body of N pattern bytes (0)
//   status=N        the status code (200); with auth=1 a 401/407 offers Basic and NTLM
//   retry-after=S   a Retry-After header
//   body=chunked    chunked body; body=close: no length, the connection's end ends it
//   short=K         announces the length but leaves out the last K bytes, then closes
//   reset=K         resets the connection after K body bytes
//   stall=K         sends K body bytes, then nothing until the client leaves
//   trickle=MS      sends the body in `pieces=P` (10) pieces, MS milliseconds apart
//   ranges=ignore   answers a range request with 200 and the whole body
//   etag=changing   a new ETag for every request
//   redirect=N      302 to the same target with redirect=N-1, until 0
//   location=URL    302 to URL (percent-escaped in the query)
//   encoding=gzip   labels the body "Content-Encoding: gzip" (the bytes stay the pattern)
//   echo=1          the body is the request's body
//   garbage=1       answers with bytes that are not HTTP
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace faultserver {

enum class Framing { Length, Chunked, Close };

struct FaultScript {
  std::uint64_t size = 0;
  int status = 200;
  bool offerAuth = false;
  std::optional<int> retryAfter;
  Framing framing = Framing::Length;
  std::optional<std::uint64_t> shortBy;
  std::optional<std::uint64_t> resetAfter;
  std::optional<std::uint64_t> stallAfter;
  int trickleMs = 0;
  int pieces = 10;
  bool ignoreRanges = false;
  bool changingETag = false;
  int redirects = 0;
  std::string location;
  bool gzipLabel = false;
  bool echo = false;
  bool garbage = false;
};

// The script of `target` ("/path?query"); unknown keys are ignored.
FaultScript parseScript(const std::string& target);

// `target` with its redirect count set to `count`.
std::string withRedirectCount(const std::string& target, int count);

}  // namespace faultserver
