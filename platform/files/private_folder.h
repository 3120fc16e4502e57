// A folder only its account may use: for state, temp files and named objects.
#pragma once

#include <string>

namespace platform {

// Creates `path` 0700 when missing (its missing parents 0755) and accepts it only as a real folder of
// the calling account, never a link; a wider mode is tightened to 0700. False with the last error set:
// 5 when it is a link, not a folder, or another account's.
bool makePrivateFolder(const std::string& path);

}  // namespace platform
