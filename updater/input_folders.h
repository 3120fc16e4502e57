// Where the client's input files stay once the client has read them. Header-only: the service's
// installer, which reaches no updater code but the C entry points, names the same folders.
#pragma once

#include "platform/files/folders.h"

#include <string>
#include <vector>

namespace ZarvoJQInputFolders {

inline constexpr char kPublicFolderName[] = "ZarvoJQ";

// The public copies: "ZarvoJQ" in the public documents folder.
inline std::string publicFolder() {
  return platform::folderPath(platform::Folder::PublicDocuments) + "/" + kPublicFolderName;
}

// The folders whose input files no one takes away: the public folder and every account's input folder
// (one glob). The system's clean-up rule ages their files.
inline std::vector<std::string> sharedFolders() {
  return {publicFolder(), platform::folderPath(platform::Folder::AccountInput) + "/*"};
}

}  // namespace ZarvoJQInputFolders
