#include "runtime/vosk_files.h"

#include "platform/files/folders.h"
#include "runtime/vosk_text.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vosk {
namespace {

constexpr std::string_view kMakerFolderName = "Zarvo";
constexpr std::string_view kTemplateSuffix = "XXXXXX";

bool isUtf8Text(const std::string& text) {
  std::optional<std::u16string> wide = utf8ToWide(text.c_str());
  return wide && (!wide->empty() || text.empty());
}

struct KnownFolder {
  platform::Folder folder;
  mode_t mode;  // for the folder when it has to be made
};

KnownFolder knownFolderOfType(int type) {
  switch (type) {
    case kFolderLocalAppData: return {platform::Folder::LocalAppData, 0700};
    case kFolderProgramFilesX86:
    case kFolderProgramFiles: return {platform::Folder::ProgramFiles, 0755};
    case kFolderAppData: return {platform::Folder::AppData, 0700};
    case kFolderCommonAppData: return {platform::Folder::CommonAppData, 0755};
    default: return {platform::Folder::CommonFiles, 0755};  // also the x86 form: Linux has one
  }
}

}  // namespace

std::string getDirectoryOfPath(std::string_view path) {
  if (path.empty()) return ".";
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  std::size_t end = path.find_last_not_of('/', slash);
  if (end == std::string_view::npos) return "/";
  return std::string(path.substr(0, end + 1));
}

bool getEnvVar(const char* name, std::string& value) {
  const char* found = name ? std::getenv(name) : nullptr;
  if (!found) return false;
  value = found;
  return true;
}

long readLine(std::FILE* stream, std::string& line, std::size_t size) {
  line.clear();
  if (!stream || size == 0) return -1;
  bool readAny = false;
  int ch;
  while ((ch = std::getc(stream)) != EOF) {
    readAny = true;
    if (ch == '\n') break;
    if (ch == '\r') {
      int next = std::getc(stream);
      if (next != '\n' && next != EOF) std::ungetc(next, stream);
      break;
    }
    if (line.size() + 1 < size) line += static_cast<char>(ch);
  }
  if (!readAny) return -1;
  return static_cast<long>(line.size());
}

long readFileContents(std::string& out, const std::string& path) {
  out.clear();
  if (path.empty()) return -1;
  UniqueFile stream = openFileShared(path, "rb");
  if (!stream) return -1;
  struct stat info {};
  if (fstat(fileno(stream.get()), &info) == 0 && info.st_size > 0)
    out.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0) out.append(chunk, got);
  if (std::ferror(stream.get())) {
    out.clear();
    return -1;
  }
  return static_cast<long>(out.size());
}

std::optional<std::string> getMakerFolderPath(int type) {
  std::optional<std::string> known = getKnownFolderPath(type);
  if (!known) return std::nullopt;
  std::string folder = *known + "/" + std::string(kMakerFolderName);
  if (!platform::makeFolders(folder, knownFolderOfType(type).mode)) return std::nullopt;
  return folder;
}

std::optional<std::string> getModuleDirectory() {
  std::optional<std::string> program = platform::programPath();
  if (!program) return std::nullopt;
  return getDirectoryOfPath(*program);
}

UniqueFile openFileShared(const std::string& path, const char* mode) {
  if (!mode) return nullptr;
  std::string closeOnExec = std::string(mode) + "e";
  return UniqueFile(std::fopen(path.c_str(), closeOnExec.c_str()));
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

std::optional<TempFile> createTempFile(const std::string& pathTemplate) {
  if (!pathTemplate.ends_with(kTemplateSuffix)) {
    errno = EINVAL;
    return std::nullopt;
  }
  std::string path = pathTemplate;
  int fd = mkostemp(path.data(), O_CLOEXEC);  // O_EXCL and 0600 like mkstemp
  if (fd < 0) return std::nullopt;
  UniqueFile stream(fdopen(fd, "w+b"));
  if (!stream) {
    int saved = errno;
    close(fd);
    unlink(path.c_str());
    errno = saved;
    return std::nullopt;
  }
  return TempFile{std::move(path), std::move(stream)};
}

std::optional<std::string> getTempDirectory() { return platform::tempFolder(); }

int deleteFile(const std::string& path) {
  if (!isUtf8Text(path)) {
    errno = EINVAL;
    return -1;
  }
  return unlink(path.c_str());
}

int makeDirectory(const std::string& path) {
  if (!isUtf8Text(path)) {
    errno = EINVAL;
    return -1;
  }
  return mkdir(path.c_str(), 0755);
}

std::optional<std::string> getFullPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  return absolute.lexically_normal().string();
}

std::optional<std::string> getKnownFolderPath(int type) {
  KnownFolder known = knownFolderOfType(type);
  std::string folder = platform::folderPath(known.folder);
  if (!platform::makeFolders(folder, known.mode)) return std::nullopt;
  return folder;
}

std::optional<std::string> getModulePathByName(std::string_view name) {
  return platform::loadedModulePath(name);
}

}  // namespace vosk
