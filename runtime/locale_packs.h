// The locale pack files a complete client folder holds in its "locales" subfolder, in order.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr std::size_t kClientLocalePackCount = 53;

extern const std::array<std::string_view, kClientLocalePackCount> kClientLocalePacks;
