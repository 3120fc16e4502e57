#include "platform/http/response_headers.h"

#include "platform/http/ascii_text.h"

#include <algorithm>

namespace platform::http {
namespace {

// The three digits after the status line's first blank; 0 when they are not there.
int statusOf(std::string_view statusLine) {
  std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view code = statusLine.substr(space + 1, 3);
  if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

std::uint32_t schemeFlag(std::string_view name) {
  constexpr std::pair<std::string_view, std::uint32_t> kSchemes[] = {
      {"Basic", kAuthSchemeBasic},         {"NTLM", kAuthSchemeNtlm},
      {"Passport1.4", kAuthSchemePassport}, {"Digest", kAuthSchemeDigest},
      {"Negotiate", kAuthSchemeNegotiate},
  };
  for (const auto& [scheme, flag] : kSchemes)
    if (equalsIgnoringCase(name, scheme)) return flag;
  return 0;
}

// The scheme names of one challenge field: elements separated by commas outside quotes whose
// first word is not an auth-param ("name=value").
void collectSchemes(std::string_view value, AuthSchemes& schemes) {
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] == '"') quoted = !quoted;
    if (i < value.size() && (quoted || value[i] != ',')) continue;
    std::string_view element = trimmed(value.substr(start, i - start));
    std::string_view word = element.substr(0, element.find(' '));
    if (std::uint32_t flag = word.find('=') == std::string_view::npos ? schemeFlag(word) : 0) {
      if (schemes.first == 0) schemes.first = flag;
      schemes.supported |= flag;
    }
    start = i + 1;
  }
}

}  // namespace

ResponseHeaders::ResponseHeaders(std::string_view statusLine)
    : statusLine_(trimmed(statusLine)), status_(statusOf(statusLine_)) {}

void ResponseHeaders::addLine(std::string_view line) {
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !fields_.empty()) {
    fields_.back().value += " " + std::string(trimmed(line));
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  fields_.push_back({std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))});
}

std::optional<std::string> ResponseHeaders::value(std::string_view name) const {
  std::optional<std::string> joined;
  for (const Field& field : fields_) {
    if (!equalsIgnoringCase(field.name, name)) continue;
    joined = joined ? *joined + ", " + field.value : field.value;
  }
  return joined;
}

std::string ResponseHeaders::raw() const {
  std::string text = statusLine_ + "\r\n";
  for (const Field& field : fields_) text += field.name + ": " + field.value + "\r\n";
  return text + "\r\n";
}

AuthSchemes ResponseHeaders::authSchemes() const {
  AuthSchemes schemes;
  schemes.target = status_ == 407 ? kAuthTargetProxy : kAuthTargetServer;
  std::string_view fieldName = status_ == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
  for (const Field& field : fields_)
    if (equalsIgnoringCase(field.name, fieldName)) collectSchemes(field.value, schemes);
  return schemes;
}

}  // namespace platform::http
