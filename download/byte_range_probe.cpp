// Whether the server serves byte ranges: a request for the last two bytes of the file, tried again
// for retry-class failures, and the check that a range answer carries the range asked for.
#include "download/download_error_manager.h"
#include "download/engine_files.h"
#include "download/engine_log.h"
#include "download/http_downloader.h"
#include "download/probe_limits.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The first and last byte of "bytes FIRST-LAST/TOTAL".
bool parseContentRange(const std::string& text, std::uint64_t& first, std::uint64_t& last) {
  // The conversion %n does not add to sscanf's result, so `consumed` is the only proof that the
  // slash after the last byte matched. "bytes 98-99/100" sets it to 12; "bytes 98-99" still
  // converts two numbers but leaves it at 0 and is refused.
  int consumed = 0;
  return std::sscanf(text.c_str(), "bytes %" SCNu64 "-%" SCNu64 "/%n", &first, &last, &consumed) == 2 &&
         consumed > 0;
}

}  // namespace

// Status 206 alone is not enough, because a server may answer with another part of the file. Both
// ends must match: asked for 98-99, "bytes 0-99/100" is refused. The total after the slash is not
// compared.
bool HttpDownloader::rangeAnswered(std::uint64_t from, std::uint64_t to) {
  std::shared_ptr<platform::http::Request> request = currentRequest();
  if (!request || request->statusCode() != 206) return false;
  std::optional<std::string> range = request->header("Content-Range");
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  return range && parseContentRange(*range, first, last) && first == from && last == to;
}

// Its body is not this range: nothing of it may reach the segment.
bool HttpDownloader::failWithRangeNotHonoured(std::uint64_t from, std::uint64_t to) {
  // A missing request, status or header becomes 0 or an empty text, so the failure can still be
  // logged and recorded.
  std::shared_ptr<platform::http::Request> request = currentRequest();
  int status = request ? request->statusCode().value_or(0) : 0;
  std::string range = request ? request->header("Content-Range").value_or("") : "";
  engineLog().error("", "The server answered the request for bytes %llu-%llu with status %d and Content-Range \"%s\"",
                    static_cast<unsigned long long>(from), static_cast<unsigned long long>(to), status,
                    range.c_str());
  // isJobFatalErrorType lists this type, so the job ends in its error state instead of asking for
  // the same range again.
  setError(ERROR_HTTP_RANGE_NOT_HONOURED, static_cast<std::uint32_t>(status),
           "The server did not answer the byte range request with the range asked for");
  // `request` is declared before this guard and so is released after it: while it holds the same
  // object, the reset cannot destroy the request under the lock.
  std::lock_guard hold(lock_);
  request_.reset();
  return false;
}

// False means either that the server does not serve ranges or that the probe could not find out.
// The HEAD request is skipped when an earlier response is present and no fresh one is demanded.
bool HttpDownloader::checkByteRangeSupport(std::uint64_t size, bool freshHead) {
  if ((freshHead || !currentRequest()) && !sendRequest(path_, "HEAD", preferences_->headerText, freshHead))
    return false;
  std::string acceptRanges;
  if (std::shared_ptr<platform::http::Request> request = currentRequest())
    if (std::optional<std::string> value = request->header("Accept-Ranges"))
      engineLog().trace("Header Field for Accept-Ranges is %s But skipping it as it can be wrong if the Firewall/Proxy "
                        "is there in network",
                        value->c_str());
  // A file of 0 or 1 bytes has no last two bytes, and `size - 2` would wrap around to a huge
  // unsigned number.
  if (size < 2) return true;
  // Range ends are inclusive: a size of 100 asks for "bytes=98-99", which is two bytes.
  std::string headers = preferences_->headerText + "Range: bytes=" + formatUInt64(size - 2) + "-" +
                        formatUInt64(size - 1) + "\r\n";
  std::chrono::steady_clock::time_point started = clock_.steadyNow();
  // The probe counts its failures in a manager of its own, so they do not use up the retries of
  // the download.
  DownloadErrorManager probeErrors(clock_);
  for (int tries = 0;;) {
    if (sendRequest(path_, "GET", headers, false)) return probeRangeAnswer(size);
    // Just ACTION_RETRY keeps the loop going. A back-off error, classified as
    // ACTION_WAIT_AND_RETRY, ends the probe as a pause or a fatal error does.
    if (probeErrors.classifyError(getError()) != ACTION_RETRY) return failProbeAnswer();
    engineLog().warn("", "Byte-Range Call: some intermittent error while fetching remote file size. Retrying now. "
                         "Error code is %d and error type is %d",
                     static_cast<int>(lastError_.code), static_cast<int>(lastError_.type));
    clock_.sleepFor(probeRetryPause());
    // The time limit is checked between tries, pauses included; it does not cut short a request
    // that is under way.
    if (++tries >= kProbeTries || clock_.steadyNow() - started > probeTimeLimit()) return failProbe(tries, started);
  }
}

// A server that refuses the range request with an error status does not serve ranges.
bool HttpDownloader::failProbeAnswer() {
  // Both branches lead to the same false answer; the flag decides what is logged.
  if (statusFailure_) {
    logResponseHeaders();
    engineLog().info("failed to get the byte range response server. It means byte range is not supported.");
  } else {
    engineLog().warn("", "Byte-Range Call: failed to check byte range for network");
  }
  return false;
}

bool HttpDownloader::failProbe(int tries, std::chrono::steady_clock::time_point started) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_.steadyNow() - started).count();
  engineLog().warn("", "Byte-Range Call: Retry Count: %d reached for byte and total time taken in seconds is %d", tries,
                   static_cast<int>(seconds));
  engineLog().warn("", "Byte-Range Call: failed to check byte range for network");
  return false;
}

// For a size of 100, the answer must have status 206, a Content-Length of 2 and the range 98-99. A
// server that ignores the Range header and sends the whole file with status 200 fails the first of
// these.
bool HttpDownloader::probeRangeAnswer(std::uint64_t size) {
  engineLog().info("Logging the HTTP Header for Byte-Range query : ");
  logResponseHeaders();
  std::string status;
  std::string length;
  if (!retrieveHeaderFromHttpRequest(HttpHeaderQuery::StatusCode, status)) {
    engineLog().debug("No Status found in response of byte-range query");
    return false;
  }
  // A response without a stated length, such as a chunked one, counts as no support.
  if (!retrieveHeaderFromHttpRequest(HttpHeaderQuery::ContentLength, length)) {
    engineLog().debug("No Content-Length tag in response of byte-range query");
    return false;
  }
  if (status == "206" && length == "2" && rangeAnswered(size - 2, size - 1)) return true;
  engineLog().trace("Status Code: %s and Content-Length: %s does not match the criteria of byte range acceptance by "
                    "server",
                    status.c_str(), length.c_str());
  return false;
}
