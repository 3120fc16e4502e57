// New files under unique names in a folder that is open already, so the file lands in that folder
// whatever happens to its path meanwhile.
#pragma once

#include "platform/base/unique_fd.h"
#include "platform/files/folder_walk.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct NewFile {
  UniqueFd fd;       // open for writing
  std::string name;  // in its folder
  std::string path;  // the folder's path, "/" and the name
};

// Creates a file that did not exist, mode 0600, in `folder` (openat with O_CREAT|O_EXCL|O_NOFOLLOW),
// named by `nameTemplate` with its final "XXXXXX" replaced by random letters and digits. Nothing, with
// the last error set: 87 when the template does not end in "XXXXXX", else why no name could be made.
std::optional<NewFile> createFileFromTemplate(const OpenFolder& folder, std::string_view nameTemplate);

// Takes a file made by createFileFromTemplate out of its folder again.
void removeNewFile(const OpenFolder& folder, const NewFile& file);

}  // namespace platform
