// A folder only its account may use: for state, temp files and named objects.
#pragma once

#include "platform/files/folder_walk.h"

#include <optional>
#include <string>

namespace platform {

// Opens the absolute `path` as walkToFolder does, making it 0700 when missing (its missing parents
// 0755), and accepts it only as a real folder of the calling account, never a link; a wider mode is
// tightened to 0700 on the open folder. Nothing, with the last error set: 5 when it is a link, not a
// folder, another account's, or below a level that is not trusted.
std::optional<OpenFolder> openPrivateFolder(const std::string& path);

// openPrivateFolder without keeping the folder open.
bool makePrivateFolder(const std::string& path);

}  // namespace platform
