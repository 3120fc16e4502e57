// Whether a file could be changed by an account other than root and the caller.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The first level of the absolute `path`, from "/" down, that another account could change: a folder
// above the file's own folder that is not trusted (walkToFolder), the file's own folder when others may
// write it at all, or the file itself when it is owned by an account other than root and the caller or
// writable by group or others. A link root or the caller owns is followed, and what it names is judged
// the same way. Nullopt when none is; a path that cannot be examined counts as changeable.
std::optional<std::string> firstPathChangeableByOthers(const std::string& path);

}  // namespace platform
