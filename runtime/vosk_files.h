// Paths, files and folders: UTF-8 paths with "/", the known folders of the folder table.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vosk {

struct FileCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Known-folder types of getKnownFolderPath and getMakerFolderPath.
inline constexpr int kFolderCommonProgramFiles = 1;
inline constexpr int kFolderCommonProgramFilesX86 = 2;
inline constexpr int kFolderLocalAppData = 4;
inline constexpr int kFolderProgramFilesX86 = 5;
inline constexpr int kFolderProgramFiles = 6;
inline constexpr int kFolderAppData = 7;
inline constexpr int kFolderCommonAppData = 255;

// Folder part of `path` without its trailing "/": "" for a bare file name, "/" for a file in the
// root folder, "." for an empty path.
std::string getDirectoryOfPath(std::string_view path);

// True when the environment variable `name` is set; its value goes to `value`.
bool getEnvVar(const char* name, std::string& value);

// Reads one line ended by LF, CR or CR LF (a lone CR leaves the next character unread). Keeps at most
// `size` - 1 characters in `line` and drops the rest of a longer line. Returns the count kept, or -1
// at the end of the file when nothing was read.
long readLine(std::FILE* stream, std::string& line, std::size_t size);

// The whole file, read in binary mode; the bytes read, or -1 for an empty path or a file that
// cannot be opened or read.
long readFileContents(std::string& out, const std::string& path);

// The known folder of `type` + "/Zarvo", created when missing.
std::optional<std::string> getMakerFolderPath(int type);

// Folder of the running program file, without a trailing "/".
std::optional<std::string> getModuleDirectory();

// Opens a stream (close-on-exec); Linux has no sharing restrictions to lift.
UniqueFile openFileShared(const std::string& path, const char* mode);

bool fileExists(const std::string& path);

struct TempFile {
  std::string path;
  UniqueFile stream;  // open in "w+b"
};
// Creates a new file (0600, never an existing one) from a template that ends in "XXXXXX".
std::optional<TempFile> createTempFile(const std::string& pathTemplate);

// The account's temp folder without a trailing "/".
std::optional<std::string> getTempDirectory();

// 0 on success; -1 with errno (EINVAL when the path is not UTF-8 text).
int deleteFile(const std::string& path);
int makeDirectory(const std::string& path);

// Absolute, normalised form of `path` (which need not exist).
std::optional<std::string> getFullPath(const std::string& path);

// The known folder of `type` (see the constants above; any other type is the common program files
// folder), created when missing.
std::optional<std::string> getKnownFolderPath(int type);

// Full path of a shared object loaded in this process whose file name is `name`.
std::optional<std::string> getModulePathByName(std::string_view name);

}  // namespace vosk
