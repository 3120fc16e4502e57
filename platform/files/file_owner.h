// Whether a file belongs to another account, for processes that must not use one.
#pragma once

#include <string>

namespace platform {

// True when `path` belongs to an account other than root and the caller, judged as it stands (a link
// itself, not what it names), or when it cannot be examined; false when it does not exist.
bool ownedByAnotherAccount(const std::string& path);

}  // namespace platform
