// The header block of one response: its status line and fields as the server sent them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

// WINHTTP_AUTH_SCHEME_* and WINHTTP_AUTH_TARGET_*.
inline constexpr std::uint32_t kAuthSchemeBasic = 0x01;
inline constexpr std::uint32_t kAuthSchemeNtlm = 0x02;
inline constexpr std::uint32_t kAuthSchemePassport = 0x04;
inline constexpr std::uint32_t kAuthSchemeDigest = 0x08;
inline constexpr std::uint32_t kAuthSchemeNegotiate = 0x10;
inline constexpr std::uint32_t kAuthTargetServer = 0;
inline constexpr std::uint32_t kAuthTargetProxy = 1;

struct AuthSchemes {
  std::uint32_t supported = 0;  // every scheme offered
  std::uint32_t first = 0;      // the first one offered
  std::uint32_t target = kAuthTargetServer;
};

class ResponseHeaders {
 public:
  // Starts the block with its status line ("HTTP/1.1 200 OK").
  explicit ResponseHeaders(std::string_view statusLine);

  // Adds one header line; a line that begins with a blank continues the previous field.
  void addLine(std::string_view line);

  // The status code; 0 when the status line carries none.
  int status() const { return status_; }

  // The first field of that name (case-insensitive); several fields of the name are joined with ", ".
  std::optional<std::string> value(std::string_view name) const;

  // Status line and fields, each ended by CR LF, and the empty line that ends the block.
  std::string raw() const;

  // The schemes of the 407's Proxy-Authenticate or else the WWW-Authenticate fields.
  AuthSchemes authSchemes() const;

 private:
  struct Field {
    std::string name;
    std::string value;
  };
  std::string statusLine_;
  int status_ = 0;
  std::vector<Field> fields_;
};

}  // namespace platform::http
