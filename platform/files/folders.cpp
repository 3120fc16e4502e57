#include "platform/files/folders.h"

#include "platform/files/private_folder.h"
#include "platform/files/settings.h"
#include "platform/base/win_error.h"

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

std::optional<std::string> passwdHome() {
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/')
    return std::string(result->pw_dir);
  return std::nullopt;
}

std::string homeFolder() {
  std::string home = envText("HOME");
  if (!home.empty()) return home;
  return passwdHome().value_or("/");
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
    case Folder::AccountInput: return sandboxed(settingText("folders.accountInput", "/run/zarvojq-input"));
  }
  return {};
}

std::optional<OpenFolder> openFolders(const std::string& path, mode_t mode) {
  std::optional<OpenFolder> folder = walkToFolder(path, {.create = true, .mode = mode});
  if (folder && !isTrustedFolder(folder->info)) {
    setLastError(kErrorAccessDenied);
    return std::nullopt;
  }
  return folder;
}

bool makeFolders(const std::string& path, mode_t mode) { return openFolders(path, mode).has_value(); }

std::optional<std::string> accountHomeFolder() {
  std::optional<std::string> home = passwdHome();
  if (!home) {
    setLastError(kErrorPathNotFound);
    return std::nullopt;
  }
  return sandboxed(stripTrailingSlashes(*home));
}

namespace {

// $TMPDIR only when it is an absolute path to a real folder of this account that nobody else may write.
std::optional<std::string> environmentTempFolder() {
  std::string folder = stripTrailingSlashes(envText("TMPDIR"));
  if (folder.empty() || folder.front() != '/') return std::nullopt;
  std::optional<OpenFolder> open = openFolders(folder, 0700);
  if (!open || open->info.st_uid != geteuid() || (open->info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::nullopt;
  return folder;
}

}  // namespace

std::optional<std::string> tempFolder() {
  if (std::optional<std::string> fromEnvironment = environmentTempFolder()) return fromEnvironment;
  std::string base = sandboxed("/tmp");
  std::string shared = base + "/zarvojq-" + std::to_string(geteuid());
  if (makeFolders(base, 01777) && makePrivateFolder(shared)) return shared;
  // Another account may have taken the name in the shared folder: use one in the account's home.
  std::optional<std::string> home = accountHomeFolder();
  if (!home) return std::nullopt;
  std::string own = *home + "/.cache/zarvojq-tmp";
  if (!makePrivateFolder(own)) return std::nullopt;
  return own;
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

}  // namespace platform
