// Words of systemd's configuration files (units, tmpfiles.d rules).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` as one double-quoted word: quotes and backslashes escaped, specifiers (%) doubled, and with
// `variables` (a unit's command lines) "$" doubled as well, so nothing in it is expanded.
std::string systemdQuotedWord(std::string_view text, bool variables);

}  // namespace platform
