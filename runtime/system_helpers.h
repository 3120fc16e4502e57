// Splitting, case-insensitive comparison, folder clean-up, device paths and the OS version.
#pragma once

#include <string>
#include <vector>

// Appends to `out` each piece of `text` before an occurrence of `delimiter`, then the remainder
// (also when empty). Appends nothing when `text` or `delimiter` is empty.
void SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& out);

// Equal lengths and equal characters after upper-casing each with the global locale.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

// Deletes everything in `folder` except the top-level entries named in `keepNames` (exact match);
// subfolders are emptied and removed. Symbolic links are removed as links, never followed, and a
// `folder` that is itself a link is refused. True when the listing ended normally; false for an
// empty or missing folder or a listing that stopped on an error.
bool DeleteDirectoryContents(const std::string& folder, const std::vector<std::string>& keepNames);

// Turns an NT device path into a drive-letter path. Linux paths have no device form and no drive
// letters, so no drive ever matches: always false and `out` is left alone.
bool DevicePathToDosPath(const std::string& devicePath, std::string& out);

// `out` becomes "major.minor.build" of the running kernel's release, or empty when it cannot be read.
void GetOSVersionString(std::string& out);
