// Files and folders by path, as the Win32 calls that create, rename, delete and describe them.
// Failures set the thread's last error (and createFolderPath answers it).
#pragma once

#include "platform/base/win_error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The Windows attribute bits a path's kind maps to.
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// As GetFileAttributesW: a link is a reparse point (a directory one when it leads to a folder), a
// folder a directory, a file without the owner's write right read-only, anything else normal.
// Nothing when `path` names nothing.
std::optional<std::uint32_t> pathAttributes(const std::string& path);

// As SHCreateDirectoryExW: creates `path` and its missing parents (0755, less the umask). 0 when
// it made `path`, 183 when a folder of that name was there already, 80 when something else was,
// else the error.
Win32Error createFolderPath(const std::string& path);

// As DeleteFileW: removes a file, or a link itself; a folder is refused (5).
bool deleteFile(const std::string& path);

// As the C library's rename on Windows: gives `source` the name `target`, and fails when `target`
// exists (183). On failure errno is left as the rename set it (EEXIST for an existing target).
bool renameNoReplace(const std::string& source, const std::string& target);

// Removes the folder `path` with everything below it. Links inside are removed as links, their
// targets left alone; a `path` that is itself a link is refused. False when anything stayed.
bool removeFolderTree(const std::string& path);

}  // namespace platform
