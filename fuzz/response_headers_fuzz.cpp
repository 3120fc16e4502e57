// A response's header block as the HTTP facade collects it from libcurl's header lines: the input's
// first line is the status line, every other line up to an empty one a header line, each with its
// line end as libcurl hands it over.
#include "fuzz/fuzz_sandbox.h"
#include "platform/http/ascii_text.h"
#include "platform/http/response_headers.h"

namespace {

using namespace platform::http;

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> lines = linesOf(zjqfuzz::inputText(data, size));
  if (lines.empty()) return 0;
  ResponseHeaders headers(lines.front());
  for (std::size_t i = 1; i < lines.size() && !trimmed(lines[i]).empty(); ++i) headers.addLine(lines[i]);
  zjqfuzz::require(headers.status() >= 0 && headers.status() <= 999, "a status is three digits or none");
  for (const char* name : {"Content-Length", "Content-Range", "ETag", "Retry-After", "Location"})
    headers.value(name);
  zjqfuzz::require(headers.raw().ends_with("\r\n\r\n"), "the raw block ends with an empty line");
  AuthSchemes schemes = headers.authSchemes();
  zjqfuzz::require((schemes.first & schemes.supported) == schemes.first, "the first scheme is a supported one");
  return 0;
}
