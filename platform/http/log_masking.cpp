#include "platform/http/log_masking.h"

#include "platform/http/ascii_text.h"

namespace platform::http {
namespace {

bool isSecretField(std::string_view name) {
  for (std::string_view secret : {"Set-Cookie", "Authorization", "Proxy-Authorization"})
    if (equalsIgnoringCase(name, secret)) return true;
  return false;
}

std::string withQueriesMasked(std::string_view text) {
  constexpr std::string_view kQueryEnd = " \t,;\"'<>\r\n";
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t question = text.find('?', at);
    if (question == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, question + 1 - at);
    out += kMaskedText;
    at = text.find_first_of(kQueryEnd, question + 1);
    if (at == std::string_view::npos) break;
  }
  return out;
}

std::string lineForLog(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  if (isSecretField(trimmed(line.substr(0, colon))))
    return std::string(line.substr(0, colon + 1)) + " " + std::string(kMaskedText);
  return std::string(line.substr(0, colon + 1)) + withQueriesMasked(line.substr(colon + 1));
}

}  // namespace

std::string headersForLog(std::string_view raw) {
  std::string out;
  bool statusLine = true;
  for (std::size_t at = 0; at < raw.size();) {
    std::size_t end = raw.find('\n', at);
    std::size_t next = end == std::string_view::npos ? raw.size() : end + 1;
    std::string_view line = raw.substr(at, next - at);
    std::size_t ending = line.find_first_of("\r\n");
    std::string_view content = line.substr(0, ending);
    out += statusLine ? std::string(content) : lineForLog(content);
    if (ending != std::string_view::npos) out += line.substr(ending);
    statusLine = false;
    at = next;
  }
  return out;
}

std::string proxyTextForLog(std::string_view proxy) {
  std::string out;
  for (std::size_t at = 0; at < proxy.size();) {
    std::size_t end = proxy.find_first_of("; \t", at);
    std::string_view entry = proxy.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    std::size_t userEnd = entry.rfind('@');
    if (userEnd == std::string_view::npos) {
      out += entry;
    } else {
      std::size_t userStart = entry.find("://");
      userStart = userStart == std::string_view::npos ? entry.find('=') + 1 : userStart + 3;
      if (userStart > userEnd) userStart = 0;
      out += std::string(entry.substr(0, userStart)) + std::string(kMaskedText) + std::string(entry.substr(userEnd));
    }
    if (end == std::string_view::npos) break;
    out += proxy[end];
    at = end + 1;
  }
  return out;
}

}  // namespace platform::http
