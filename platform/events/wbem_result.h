// COM result codes of the WMI calls that the process-start layer stands in for.
#pragma once

#include <cstdint>

namespace platform {

using HResult = std::int32_t;

inline constexpr HResult kSOk = 0;  // also WBEM_S_NO_ERROR
inline constexpr HResult kWbemFailed = static_cast<HResult>(0x80041001u);
inline constexpr HResult kWbemInvalidNamespace = static_cast<HResult>(0x8004100Eu);
inline constexpr HResult kWbemInvalidQuery = static_cast<HResult>(0x80041017u);
inline constexpr HResult kWbemInvalidQueryType = static_cast<HResult>(0x80041018u);
inline constexpr HResult kWbemQueueOverflow = static_cast<HResult>(0x80041080u);

}  // namespace platform
