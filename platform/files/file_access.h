// Access rights of files and folders that several accounts share.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Lets every account read the open file (its owner alone still writes it).
bool allowReadByAll(std::FILE* stream);

// Creates `path` (its parents 0755) as a folder every account may add files to, each account's files
// its own (mode 1777, as /tmp). An existing folder is used when it is no link and root's or ours.
bool makeSharedFolder(const std::string& path);

}  // namespace platform
