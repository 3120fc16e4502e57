// The operating-system entry of the update request: an id (setting updater.osId, built in "WIN"),
// the kernel's "major.minor.build" and the user's locale as language "_" country.
#pragma once

#include <string>
#include <string_view>

struct OSInfo {
  std::string id;
  std::string version;  // empty when the release cannot be read
  std::string locale;   // at most 7 bytes; empty when the language cannot be told
};

void fillOSInfo(OSInfo& os);

// The locale of the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
std::string userLocaleText();

// The locale text of a POSIX locale name: "de_DE.UTF-8" gives "de_DE". The codeset and modifier go;
// "C" and "POSIX" have no language and give "". A language of up to 6 letters keeps its country and
// the whole is cut to 7 bytes (the 8-byte field with its terminator); a longer language stands alone
// when it fits those 7 bytes, else the text is "".
std::string localeTextOf(std::string_view posixName);
