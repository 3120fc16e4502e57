// What a folder holds, as one comparable set: files with their bytes, folders, links with targets;
// and files laid out for a test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace zjqtest {

// Writes `bytes` to `path` with `mode`, making its missing folders.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0644) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  std::filesystem::permissions(path, std::filesystem::perms(mode));
}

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
