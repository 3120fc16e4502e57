#include "updater/os_info.h"

#include "platform/files/settings.h"
#include "runtime/system_helpers.h"
#include "runtime/vosk_files.h"

#include <algorithm>

namespace {

constexpr std::size_t kLocaleFieldBytes = 8;  // terminator included
constexpr std::size_t kLongestLanguageWithCountry = 6;

}  // namespace

void fillOSInfo(OSInfo& os) {
  os.id = platform::settingText("updater.osId", "WIN");
  GetOSVersionString(os.version);
  os.locale = userLocaleText();
}

std::string userLocaleText() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value;
    if (vosk::getEnvVar(variable, value) && !value.empty()) return localeTextOf(value);
  }
  return {};
}

std::string localeTextOf(std::string_view posixName) {
  std::string_view name = posixName.substr(0, posixName.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  std::size_t underscore = name.find('_');
  std::string_view language = name.substr(0, underscore);
  std::string_view country = underscore == std::string_view::npos ? std::string_view() : name.substr(underscore + 1);
  if (language.empty() || language.size() >= kLocaleFieldBytes) return {};
  if (language.size() > kLongestLanguageWithCountry || country.empty()) return std::string(language);
  std::string locale = std::string(language) + "_" + std::string(country);
  locale.resize(std::min(locale.size(), kLocaleFieldBytes - 1));
  return locale;
}
