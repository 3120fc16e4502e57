// What the fault server does for one request, read from the query of its target:
//   size=N          body of N pattern bytes (0)
//   status=N        the status code (200); with auth=1 a 401/407 offers Basic and NTLM
//   retry-after=S   a Retry-After header
//   body=chunked    chunked body; body=close: no length, the connection's end ends it
//   short=K         announces the length but leaves out the last K bytes, then closes
//   reset=K         resets the connection after K body bytes (a body of at most K bytes goes whole)
//   stall=K         sends K body bytes, then nothing until the client leaves
//   trickle=MS      sends the body in `pieces=P` (10) pieces, MS milliseconds apart
//   ranges=ignore   answers a range request with 200 and the whole body
//   ranges=shifted  answers a range of two or more bytes with 206 from one byte later than asked,
//                   labelled as sent
//   after=N         the first N requests of this target get 200 and the body of `size`, the fault
//                   only those after them (counted per target, HEAD included)
//   times=N         the fault only for N requests of this target; the later ones are answered as
//                   the first N of after=N are
//   header=LINE     an extra response header line "Name: value" (percent-escaped; may repeat)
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
#include <vector>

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
  bool shiftRanges = false;
  unsigned plainFirst = 0;
  std::optional<unsigned> faultTimes;
  std::vector<std::string> extraHeaders;
  bool changingETag = false;
  int redirects = 0;
  std::string location;
  bool gzipLabel = false;
  bool echo = false;
  bool garbage = false;
};

// The script of `target` ("/path?query"); unknown keys are ignored.
FaultScript parseScript(const std::string& target);

// Whether the `serial`-th request of a target (from 1) gets the script's fault.
bool faultApplies(const FaultScript& script, unsigned serial);

// The script without its fault: a plain 200 with the body of the same size.
FaultScript withoutFault(const FaultScript& script);

// `target` with its redirect count set to `count`.
std::string withRedirectCount(const std::string& target, int count);

}  // namespace faultserver
