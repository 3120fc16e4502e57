#include "platform/folders.h"

#include "platform/settings.h"
#include "platform/win_error.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string homeFolder() {
  std::string home = envText("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result)
    return result->pw_dir;
  return "/";
}

// A per-user XDG folder: the variable when it holds an absolute path, else ~/fallback.
std::string xdgFolder(const char* variable, const char* fallback) {
  std::string value = envText(variable);
  if (!value.empty() && value.front() == '/') return value;
  return homeFolder() + "/" + fallback;
}

std::string stripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string sandboxed(std::string_view absolute) {
  std::string root = stripTrailingSlashes(envText("ZARVOJQ_ROOT"));
  if (root.empty() || root == "/") return std::string(absolute);
  return root + std::string(absolute);
}

bool isSystemAccount() { return geteuid() == 0; }

std::string folderPath(Folder folder) {
  switch (folder) {
    case Folder::CommonFiles: return sandboxed(settingText("folders.commonFiles", "/opt"));
    case Folder::ProgramFiles: return sandboxed(settingText("folders.programFiles", "/opt"));
    case Folder::CommonAppData: return sandboxed(settingText("folders.commonAppData", "/var/opt"));
    case Folder::PublicDocuments:
      return sandboxed(settingText("folders.publicDocuments", "/var/opt/zarvo/public"));
    case Folder::Configuration: return sandboxed("/etc/opt/zarvo");
    case Folder::LocalAppData: return sandboxed(xdgFolder("XDG_DATA_HOME", ".local/share"));
    case Folder::AppData: return sandboxed(xdgFolder("XDG_CONFIG_HOME", ".config"));
    case Folder::State:
      if (isSystemAccount()) return sandboxed(settingText("folders.state", "/var/opt/zarvo"));
      return sandboxed(xdgFolder("XDG_STATE_HOME", ".local/state") + "/zarvo");
  }
  return {};
}

bool makeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), 0755)) return false;
  if (mkdir(path.c_str(), mode) == 0) {
    chmod(path.c_str(), mode);  // mkdir applies the umask; the folder gets the mode asked for
  } else if (errno != EEXIST) {
    setLastErrorFromErrno();
    return false;
  }
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> tempFolder() {
  std::string fromEnvironment = stripTrailingSlashes(envText("TMPDIR"));
  if (!fromEnvironment.empty() && fromEnvironment.front() == '/') {
    if (!makeFolders(fromEnvironment, 0700)) return std::nullopt;
    return fromEnvironment;
  }
  std::string base = sandboxed("/tmp");
  if (!makeFolders(base, 01777)) return std::nullopt;
  std::string folder = base + "/zarvojq-" + std::to_string(geteuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  // Never use a folder that another account made or could swap: it must be ours, private, no link.
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    setLastError(kErrorAccessDenied);
    return std::nullopt;
  }
  if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  return folder;
}

std::optional<std::string> programPath() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) {
    setLastErrorFromErrno();
    return std::nullopt;
  }
  return std::string(buffer, static_cast<size_t>(length));
}

namespace {
struct ModuleSearch {
  std::string_view fileName;
  std::optional<std::string> found;
};

int visitModule(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  if (!info->dlpi_name || !*info->dlpi_name) return 0;
  std::string_view name(info->dlpi_name);
  size_t slash = name.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (base != search->fileName) return 0;
  char resolved[PATH_MAX];
  search->found = realpath(info->dlpi_name, resolved) ? std::string(resolved) : std::string(name);
  return 1;
}
}  // namespace

std::optional<std::string> loadedModulePath(std::string_view fileName) {
  ModuleSearch search{fileName, std::nullopt};
  dl_iterate_phdr(visitModule, &search);
  if (!search.found) setLastError(kErrorFileNotFound);
  return search.found;
}

std::optional<std::string> modulePathOfAddress(const void* address) {
  Dl_info info {};
  if (dladdr(address, &info) == 0 || !info.dli_fname) {
    setLastError(kErrorFileNotFound);
    return std::nullopt;
  }
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved)) return std::string(resolved);
  return programPath();  // the main program reports its name as given on the command line
}

}  // namespace platform
