#include "testpeers/faultserver/exchange.h"

#include "testpeers/faultserver/body_pattern.h"
#include "testpeers/faultserver/fault_script.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace faultserver {
namespace {

struct ReceivedRequest {
  std::string line;
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(const char* name) const {
    for (const auto& [key, value] : headers)
      if (strcasecmp(key.c_str(), name) == 0) return value;
    return std::nullopt;
  }
};

bool readRequest(PeerStream& stream, ReceivedRequest& request) {
  std::string line;
  do
    if (!stream.readLine(line)) return false;
  while (line.empty());
  request.line = line;
  std::size_t first = line.find(' ');
  std::size_t second = line.find(' ', first + 1);
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  while (stream.readLine(line) && !line.empty()) {
    std::size_t colon = line.find(':');
    std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
    request.headers.emplace_back(line.substr(0, colon),
                                 valueStart == std::string::npos ? "" : line.substr(valueStart));
  }
  std::optional<std::string> length = request.header("Content-Length");
  return !length || stream.readExactly(std::stoull(*length), request.body);
}

std::string logBlock(const ReceivedRequest& request) {
  std::string block = request.line + "\n";
  for (const auto& [key, value] : request.headers) block += key + ": " + value + "\n";
  return block + "body-bytes: " + std::to_string(request.body.size()) + "\n\n";
}

const char* reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 416: return "Range Not Satisfiable";
    default: return "Scripted";
  }
}

struct Answer {
  int status = 200;
  std::string headers;  // extra header lines, each ended by CR LF
  std::string body;
};

// "bytes=a-b", "bytes=a-" or "bytes=-n" of a body of `size` bytes; nothing when unsatisfiable.
std::optional<std::pair<std::uint64_t, std::uint64_t>> rangeOf(const std::string& value, std::uint64_t size) {
  unsigned long long first = 0;
  unsigned long long last = 0;
  if (std::sscanf(value.c_str(), "bytes=%llu-%llu", &first, &last) == 2) {
  } else if (std::sscanf(value.c_str(), "bytes=%llu-", &first) == 1) {
    last = size - 1;
  } else if (std::sscanf(value.c_str(), "bytes=-%llu", &last) == 1 && last > 0) {
    first = size > last ? size - last : 0;
    last = size - 1;
  } else {
    return std::nullopt;
  }
  if (first >= size || first > last) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>(first, std::min<std::uint64_t>(last, size - 1));
}

Answer answerFor(const ReceivedRequest& request, const FaultScript& script, unsigned serial) {
  Answer answer;
  answer.status = script.status;
  if (script.redirects > 0 || !script.location.empty()) {
    answer.status = 302;
    std::string target = script.location.empty() ? withRedirectCount(request.target, script.redirects - 1) : script.location;
    answer.headers += "Location: " + target + "\r\n";
    return answer;
  }
  answer.body = script.echo ? request.body : patternBytes(0, script.size);
  std::string etag = "\"zjq-" + std::to_string(script.size) + (script.changingETag ? "-" + std::to_string(serial) : "") + "\"";
  answer.headers += "ETag: " + etag + "\r\nLast-Modified: Wed, 21 Oct 2015 07:28:00 GMT\r\nAccept-Ranges: bytes\r\n";
  std::optional<std::string> range = request.header("Range");
  if (range && answer.status == 200 && !script.ignoreRanges && !script.echo) {
    std::uint64_t size = answer.body.size();
    if (auto bounds = rangeOf(*range, size)) {
      if (script.shiftRanges && bounds->first < bounds->second) ++bounds->first;
      answer.status = 206;
      answer.body = answer.body.substr(bounds->first, bounds->second - bounds->first + 1);
      answer.headers += "Content-Range: bytes " + std::to_string(bounds->first) + "-" + std::to_string(bounds->second) +
                        "/" + std::to_string(size) + "\r\n";
    } else {
      answer.status = 416;
      answer.body.clear();
      answer.headers += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
    }
  }
  if (script.retryAfter) answer.headers += "Retry-After: " + std::to_string(*script.retryAfter) + "\r\n";
  if (script.offerAuth && (answer.status == 401 || answer.status == 407)) {
    std::string field = answer.status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
    answer.headers += field + ": Basic realm=\"zjq\"\r\n" + field + ": NTLM\r\n";
  }
  if (script.gzipLabel) answer.headers += "Content-Encoding: gzip\r\n";
  for (const std::string& line : script.extraHeaders) answer.headers += line + "\r\n";
  return answer;
}

// Sends the body as the script says; false when the connection must not carry another request.
bool sendBody(PeerStream& stream, const std::string& body, const FaultScript& script) {
  std::size_t limit = body.size();
  if (script.shortBy) limit -= std::min<std::size_t>(limit, *script.shortBy);
  if (script.resetAfter) limit = std::min<std::size_t>(limit, *script.resetAfter);
  if (script.stallAfter) limit = std::min<std::size_t>(limit, *script.stallAfter);
  bool chunked = script.framing == Framing::Chunked;
  std::size_t piece = script.trickleMs ? std::max<std::size_t>(1, (limit + script.pieces - 1) / script.pieces) : 65536;
  for (std::size_t offset = 0; offset < limit; offset += piece) {
    if (script.trickleMs && offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.trickleMs));
    std::string_view part = std::string_view(body).substr(offset, std::min(piece, limit - offset));
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    if (chunked && !stream.write(size)) return false;
    if (!stream.write(part) || (chunked && !stream.write("\r\n"))) return false;
  }
  if (script.resetAfter && *script.resetAfter < body.size()) {
    stream.reset();
    return false;
  }
  if (script.stallAfter) {
    stream.awaitClose();
    return false;
  }
  if (script.shortBy) return false;
  return !chunked || stream.write("0\r\n\r\n");
}

// Answers one request; false when the connection ends with it.
bool answer(PeerStream& stream, const ReceivedRequest& request, ServerState& state) {
  FaultScript script = parseScript(request.target);
  if (!faultApplies(script, state.countRequestFor(request.target))) script = withoutFault(script);
  if (script.garbage) {
    stream.write("SSH-2.0-not-http\r\nnothing here is HTTP\r\n");
    return false;
  }
  Answer answer = answerFor(request, script, ++state.requestSerial);
  bool keepOpen = script.framing != Framing::Close && request.header("Connection").value_or("") != "close";
  bool bodyless = request.method == "HEAD" || answer.status == 204 || answer.status == 304;
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status) + "\r\n" +
                     "Content-Type: application/octet-stream\r\n" + answer.headers;
  if (script.framing == Framing::Chunked && !bodyless) head += "Transfer-Encoding: chunked\r\n";
  else if (script.framing == Framing::Length && answer.status != 204) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  if (!keepOpen) head += "Connection: close\r\n";
  if (!stream.write(head + "\r\n")) return false;
  if (bodyless) return keepOpen;
  return sendBody(stream, answer.body, script) && keepOpen;
}

}  // namespace

RequestLog::RequestLog(const std::string& path) {
  if (!path.empty()) fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

RequestLog::~RequestLog() {
  if (fd_ >= 0) close(fd_);
}

void RequestLog::append(const std::string& block) {
  std::lock_guard guard(lock_);
  if (fd_ >= 0 && write(fd_, block.data(), block.size()) < 0) std::perror("request log");
}

unsigned ServerState::countRequestFor(const std::string& target) {
  std::lock_guard guard(countsLock_);
  return ++counts_[target];
}

void serveConnection(PeerStream& stream, ServerState& state) {
  for (;;) {
    ReceivedRequest request;
    if (!readRequest(stream, request)) return;
    state.log.append(logBlock(request));
    if (!answer(stream, request, state)) return;
  }
}

}  // namespace faultserver
