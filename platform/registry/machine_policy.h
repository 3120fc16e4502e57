// The machine policy, in place of the registry's HKEY_LOCAL_MACHINE: the registry file (reg_file.h)
// <configuration folder>/machine-policy.reg. It counts only when root or the reading account owns
// it, no other account can write it or change the folders on the way to it, it is a regular file
// (never a link) of at most 1 MiB and it reads as a whole. It is read anew at every query.
#pragma once

#include "platform/base/win_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr Win32Error kErrorUnsupportedType = 1630;

// Path of the policy file (under ZARVOJQ_ROOT when that is set).
std::string machinePolicyFilePath();

// As RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, KEY_QUERY_VALUE) and RegQueryValueExW of `valueName`
// into a DWORD: 0 with `value` set; 2 when the file, the key or the value does not exist; 1630 for a
// value that is not a DWORD; 1610 when the file does not count (above), `problem` then naming the
// file and the reason. A missing value and a value of 0 stay distinct.
Win32Error queryMachinePolicyDword(std::string_view subKey, std::string_view valueName, std::uint32_t& value,
                                   std::string* problem = nullptr);

}  // namespace platform
