// Whether a file could be changed by an account other than root and the caller.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The first of `path` and the folders above it that another account could change: owned by an
// account other than root and the caller, or writable by group or others (a folder above the file's
// own folder may be world-writable with the sticky bit). Nullopt when none is; a path that cannot be
// examined counts as changeable.
std::optional<std::string> firstPathChangeableByOthers(const std::string& path);

}  // namespace platform
