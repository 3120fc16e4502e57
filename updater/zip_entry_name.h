// The stored name of a package entry, taken apart into the folder names and the file name it places
// below the unpack folder. Both "/" and "\" separate, since packages are made on either system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ZipEntryName {
  std::vector<std::string> components;  // never empty, ".", ".." or holding a separator
  bool isFolder = false;                // the stored name ends with a separator
};

// The parts of `stored`, or nothing, with `refusal` saying why, for a name that could reach outside
// the folder it is unpacked into or does not name one file: an empty or absolute name, a drive
// letter, an empty, "." or ".." component, a NUL byte, or text that is not UTF-8.
std::optional<ZipEntryName> parseZipEntryName(std::string_view stored, std::string& refusal);
