// Registry keys and values written in the registry editor's export syntax (".reg"), which stands in
// for the registry itself. The text is UTF-8 (a byte-order mark is skipped):
//
//   Windows Registry Editor Version 5.00        (or "REGEDIT4"): the first line that is not blank
//   ; a comment line
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Some\Key]      a key; the values below belong to it
//   "name"=dword:00000000                       a DWORD (1 to 8 hexadecimal digits)
//   "name"="text"                               a string; \\ and \" are the only escapes
//   "name"=hex:01,02,ff                         binary bytes; hex(N): gives the value type N, and a
//                                               line ending in "\" goes on in the next line
//   "name"=-                                    removes the value read so far
//   @="text"                                    the key's default value (name "")
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Some\Key]     removes the key and its subkeys read so far
//
// Key paths and value names match without regard to ASCII case, as in the registry. A later value of
// the same name replaces the earlier one. Anything else, a control character or a value outside a
// key makes the whole text unreadable: a registry file is never half read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::uint32_t kRegistryString = 1;  // REG_SZ
inline constexpr std::uint32_t kRegistryBinary = 3;  // REG_BINARY
inline constexpr std::uint32_t kRegistryDword = 4;   // REG_DWORD (little-endian)

struct RegistryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;  // a string's UTF-8 bytes without a terminator
};

class RegistryFile {
 public:
  // The keys and values of `text`; nothing, with the line and what is wrong with it in `error`,
  // when any line does not read.
  static std::optional<RegistryFile> parse(std::string_view text, std::string& error);

  // The value `name` of the key at the full path `keyPath` ("HKEY_LOCAL_MACHINE\SOFTWARE\Key");
  // null when the key or the value does not exist.
  const RegistryValue* value(std::string_view keyPath, std::string_view name) const;

 private:
  class Parser;
  using Values = std::map<std::string, RegistryValue>;  // by lower-case name
  std::map<std::string, Values> keys_;                  // by lower-case path
};

}  // namespace platform
