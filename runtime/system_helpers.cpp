#include "runtime/system_helpers.h"

#include "platform/files/folder_cleanup.h"
#include "platform/base/os_version.h"

#include <algorithm>
#include <cstdio>
#include <locale>

void SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& out) {
  if (text.empty() || delimiter.empty()) return;
  std::size_t start = 0;
  for (std::size_t found; (found = text.find(delimiter, start)) != std::string::npos;
       start = found + delimiter.size())
    out.push_back(text.substr(start, found - start));
  out.push_back(text.substr(start));
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  std::locale global;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(a[i], global) != std::toupper(b[i], global)) return false;
  return true;
}

bool DeleteDirectoryContents(const std::string& folder, const std::vector<std::string>& keepNames) {
  return platform::removeFolderContents(folder, keepNames);
}

bool DevicePathToDosPath(const std::string&, std::string&) { return false; }

void GetOSVersionString(std::string& out) {
  out.clear();
  auto release = platform::kernelRelease();
  if (!release) return;
  int major = 0, minor = 0, build = 0;
  if (std::sscanf(release->c_str(), "%d.%d.%d", &major, &minor, &build) < 1) return;
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d", major, minor, build);
  out = text;
}
