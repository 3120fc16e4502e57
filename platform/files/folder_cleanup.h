// Emptying a folder without ever following a link out of it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Deletes every entry of `folder` but the top-level ones named in `keepNames`; subfolders are emptied
// and removed (only on the folder's own file system). Links are removed as links, their targets left
// alone. False for a missing folder, a folder that is a link, or a listing that stopped on an error.
bool removeFolderContents(const std::string& folder, const std::vector<std::string>& keepNames);

// The same for the open folder `folderFd`, which stays open.
bool removeFolderContents(int folderFd, const std::vector<std::string>& keepNames);

}  // namespace platform
