// What a folder holds, as one comparable set: files with their bytes, folders, links with targets.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace zjqtest {

inline std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry below `folder` by its relative path: "name=bytes" for a file, "name/" for a folder,
// "name->target" for a link (never followed). Empty when the folder does not exist.
inline std::set<std::string> treeOf(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::set<std::string> tree;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string relative = it->path().lexically_relative(folder).string();
    if (it->is_symlink())
      tree.insert(relative + "->" + fs::read_symlink(it->path()).string());
    else if (it->is_directory())
      tree.insert(relative + "/");
    else
      tree.insert(relative + "=" + fileBytes(it->path()));
  }
  return tree;
}

}  // namespace zjqtest
