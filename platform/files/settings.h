// Deployment settings: `key = value` lines in <configuration folder>/zarvojq.conf, read once.
// Every caller names its built-in default, so a missing file or key changes nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Path of the settings file (under ZARVOJQ_ROOT when that is set).
std::string settingsFilePath();

// The value of `key`, or `builtInDefault` when the file does not set it.
std::string settingText(std::string_view key, std::string_view builtInDefault);

// The value of `key` as a decimal integer; the default when unset or not a number.
std::int64_t settingInteger(std::string_view key, std::int64_t builtInDefault);

// The value of `key` as a number of milliseconds.
inline std::chrono::milliseconds settingMilliseconds(std::string_view key, std::chrono::milliseconds builtInDefault) {
  return std::chrono::milliseconds(settingInteger(key, builtInDefault.count()));
}

// Reads the file again (tests change it between cases).
void reloadSettings();

}  // namespace platform
