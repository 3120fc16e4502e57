#include "testpeers/faultserver/fault_script.h"

#include <cstdlib>
#include <string_view>

namespace faultserver {
namespace {

std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::uint64_t number(const std::string& value) { return std::strtoull(value.c_str(), nullptr, 10); }

void apply(FaultScript& script, const std::string& key, const std::string& value) {
  if (key == "size") script.size = number(value);
  else if (key == "status") script.status = static_cast<int>(number(value));
  else if (key == "auth") script.offerAuth = value == "1";
  else if (key == "retry-after") script.retryAfter = static_cast<int>(number(value));
  else if (key == "body") script.framing = value == "chunked" ? Framing::Chunked : value == "close" ? Framing::Close : Framing::Length;
  else if (key == "short") script.shortBy = number(value);
  else if (key == "reset") script.resetAfter = number(value);
  else if (key == "stall") script.stallAfter = number(value);
  else if (key == "trickle") script.trickleMs = static_cast<int>(number(value));
  else if (key == "pieces") script.pieces = std::max(1, static_cast<int>(number(value)));
  else if (key == "ranges") {
    script.ignoreRanges = value == "ignore";
    script.shiftRanges = value == "shifted";
  } else if (key == "after") script.plainFirst = static_cast<unsigned>(number(value));
  else if (key == "times") script.faultTimes = static_cast<unsigned>(number(value));
  else if (key == "header") script.extraHeaders.push_back(unescaped(value));
  else if (key == "etag") script.changingETag = value == "changing";
  else if (key == "redirect") script.redirects = static_cast<int>(number(value));
  else if (key == "location") script.location = unescaped(value);
  else if (key == "encoding") script.gzipLabel = value == "gzip";
  else if (key == "echo") script.echo = value == "1";
  else if (key == "garbage") script.garbage = value == "1";
}

}  // namespace

FaultScript parseScript(const std::string& target) {
  FaultScript script;
  std::size_t question = target.find('?');
  if (question == std::string::npos) return script;
  std::string_view query = std::string_view(target).substr(question + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::size_t equals = pair.find('=');
    apply(script, std::string(pair.substr(0, equals)),
          equals == std::string_view::npos ? "" : std::string(pair.substr(equals + 1)));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return script;
}

bool faultApplies(const FaultScript& script, unsigned serial) {
  return serial > script.plainFirst && (!script.faultTimes || serial <= script.plainFirst + *script.faultTimes);
}

FaultScript withoutFault(const FaultScript& script) {
  FaultScript plain;
  plain.size = script.size;
  return plain;
}

std::string withRedirectCount(const std::string& target, int count) {
  std::size_t at = target.find("redirect=");
  if (at == std::string::npos) return target;
  std::size_t end = target.find('&', at);
  return target.substr(0, at) + "redirect=" + std::to_string(count) +
         (end == std::string::npos ? "" : target.substr(end));
}

}  // namespace faultserver
