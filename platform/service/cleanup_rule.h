// systemd-tmpfiles rules that age the files left in folders no one else cleans.
//
// Setting: service.tmpfilesFolder (default /etc/tmpfiles.d, under ZARVOJQ_ROOT when set). The rules
// name the folders where the programs write, as the unit names the program it starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where the rule file "<name>.conf" lives.
std::string cleanupRuleFilePath(std::string_view name);

// Writes "<name>.conf" (0644; an earlier one is replaced whole): `purpose` as its comment line, then one
// line per folder: what lies in it goes once its modification time is older than `age` ("1d"). A folder
// may be a shell-style glob (a folder per account). 87 for a text that holds a control character.
bool writeCleanupRule(std::string_view name, std::string_view purpose, const std::vector<std::string>& folders,
                      std::string_view age);

}  // namespace platform
