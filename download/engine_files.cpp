#include "download/engine_files.h"

#include "download/engine_log.h"
#include "platform/base/win_error.h"
#include "platform/files/disk_file.h"
#include "platform/files/file_paths.h"
#include "platform/files/folders.h"

#include <cerrno>
#include <optional>

namespace {

// Stores the error for the caller and hands it on to the log line.
std::uint32_t failWith(std::uint32_t win32Error, std::uint32_t& error) {
  error = win32Error;
  return win32Error;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool createDirectory(const std::string& path, std::uint32_t& error) {
  platform::Win32Error result = platform::createFolderPath(path);
  if (result == platform::kErrorSuccess || result == platform::kErrorFileExists ||
      result == platform::kErrorAlreadyExists)
    return true;
  engineLog().error("", "failed to create dir. Error - %d", static_cast<int>(failWith(result, error)));
  return false;
}

bool createFileAt(const std::string& path, std::uint32_t& error) {
  platform::DiskFile file = platform::DiskFile::createAlways(path);
  if (file.valid() && file.close()) return true;
  engineLog().error("", "Failed to create a file at %s. Error (%d)", path.c_str(),
                    static_cast<int>(failWith(platform::lastError(), error)));
  return false;
}

bool deleteDirectoryTree(const std::string& path, std::uint32_t& error) {
  if (!isDirectory(path)) return false;
  if (platform::removeFolderTree(path)) return true;
  failWith(platform::lastError(), error);
  return false;
}

bool deleteFileAt(const std::string& path, std::uint32_t& error) {
  if (!fileExists(path)) return true;
  if (platform::deleteFile(path)) return true;
  engineLog().trace("Failed to delete file at path:%s error:%d", path.c_str(),
                    static_cast<int>(failWith(platform::lastError(), error)));
  return false;
}

bool resizeFile(const std::string& path, std::uint32_t& error, std::uint64_t size) {
  platform::DiskFile file = platform::DiskFile::openExisting(path);
  if (!file.valid()) {
    engineLog().error("", "Failed to open the file handle at %s. Error (%d)", path.c_str(),
                      static_cast<int>(failWith(platform::lastError(), error)));
    return false;
  }
  engineLog().trace("file size to which we have to extend is %llu", static_cast<unsigned long long>(size));
  if (file.setSize(size) && file.close()) return true;
  engineLog().error("", "Failed to set the end of the file to size %llu. Error - %d",
                    static_cast<unsigned long long>(size),
                    static_cast<int>(failWith(platform::lastError(), error)));
  return false;
}

int parseInt(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && isSpace(text[at])) ++at;
  bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  unsigned int value = 0;  // wraps as the C library does in practice, without undefined overflow
  for (; at < text.size() && isDigit(text[at]); ++at) value = value * 10 + static_cast<unsigned>(text[at] - '0');
  return static_cast<int>(negative ? 0u - value : value);
}

bool parseUInt64(std::string_view digits, std::uint64_t& value) {
  value = 0;
  for (char c : digits) {
    if (!isDigit(c)) {
      value = 0;
      return false;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

std::string formatUInt64(std::uint64_t value) { return std::to_string(value); }

bool isDirectory(const std::string& path) {
  std::optional<std::uint32_t> attributes = platform::pathAttributes(path);
  if (!attributes) {
    engineLog().error("", "Failed to get the directory attributes for - %s. Error is %d.", path.c_str(),
                      static_cast<int>(platform::lastError()));
    return false;
  }
  engineLog().trace("The file attributes of directory - %s is %d", path.c_str(), static_cast<int>(*attributes));
  return (*attributes & platform::kAttributeDirectory) != 0;
}

bool fileExists(const std::string& path) {
  if (platform::pathAttributes(path)) return true;
  engineLog().trace("File does not exist at %s", path.c_str());
  return false;
}

bool renameFile(const std::string& target, const std::string& source, int& error) {
  if (target.empty() || source.empty()) {
    engineLog().trace("invalid params for renameFile");
    return false;
  }
  if (platform::renameNoReplace(source, target)) return true;
  error = errno;
  engineLog().error("", "Failed to rename file from %s to %s. The error is :%d", source.c_str(), target.c_str(),
                    static_cast<int>(platform::lastError()));
  return false;
}

bool getTempPath(std::string& path) {
  std::optional<std::string> folder = platform::tempFolder();
  if (!folder) return false;
  path = *folder + "/";
  return true;
}
