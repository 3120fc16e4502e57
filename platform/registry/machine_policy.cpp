#include "platform/registry/machine_policy.h"

#include "platform/base/unique_fd.h"
#include "platform/files/folder_walk.h"
#include "platform/files/folders.h"
#include "platform/registry/reg_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace platform {
namespace {

constexpr char kHiveName[] = "HKEY_LOCAL_MACHINE\\";
constexpr std::size_t kMaxPolicyBytes = 1 << 20;

struct PolicyText {
  Win32Error error = kErrorSuccess;
  std::string text;
  std::string problem;  // for error 1610
};

PolicyText missing() { return {kErrorFileNotFound, {}, {}}; }

PolicyText refused(const std::string& path, const std::string& why) {
  return {kErrorBadConfiguration, {}, "machine policy file " + path + " " + why};
}

std::optional<std::string> readAll(int fd) {
  std::string text;
  char chunk[16384];
  while (text.size() <= kMaxPolicyBytes) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// The file's text, reached from "/" through trusted folders and opened without following a link.
PolicyText readPolicyText(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
  std::string name = path.substr(slash + 1);
  std::string failed;
  std::optional<OpenFolder> folder = walkToFolder(folderPath, {.followLastLink = true}, &failed);
  if (!folder) {
    Win32Error error = lastError();
    if (error == kErrorFileNotFound || error == kErrorPathNotFound) return missing();
    return refused(path, "is not used: the folder " + failed + " could be changed by another account");
  }
  if (!isTrustedFolder(folder->info))
    return refused(path, "is not used: its folder could be changed by another account");
  UniqueFd fd(openat(folder->fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return missing();
    if (errno == ELOOP) return refused(path, "is not used: it is a link");
    return refused(path, std::string("cannot be opened: ") + std::strerror(errno));
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return refused(path, std::string("cannot be examined: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return refused(path, "is not used: it is not a regular file");
  if (!isTrustedOwner(info.st_uid) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return refused(path, "is not used: another account could have written it");
  std::optional<std::string> text = readAll(fd.get());
  if (!text) return refused(path, std::string("cannot be read: ") + std::strerror(errno));
  if (text->size() > kMaxPolicyBytes) return refused(path, "is not used: it is larger than 1 MiB");
  return {kErrorSuccess, std::move(*text), {}};
}

}  // namespace

std::string machinePolicyFilePath() { return folderPath(Folder::Configuration) + "/machine-policy.reg"; }

Win32Error queryMachinePolicyDword(std::string_view subKey, std::string_view valueName, std::uint32_t& value,
                                   std::string* problem) {
  std::string path = machinePolicyFilePath();
  PolicyText read = readPolicyText(path);
  if (read.error != kErrorSuccess) {
    if (problem) *problem = read.problem;
    return read.error;
  }
  std::string error;
  std::optional<RegistryFile> file = RegistryFile::parse(read.text, error);
  if (!file) {
    if (problem) *problem = "machine policy file " + path + " is not used: " + error;
    return kErrorBadConfiguration;
  }
  const RegistryValue* found = file->value(std::string(kHiveName) + std::string(subKey), valueName);
  if (!found) return kErrorFileNotFound;
  if (found->type != kRegistryDword || found->data.size() != 4) return kErrorUnsupportedType;
  value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | found->data[static_cast<std::size_t>(i)];
  return kErrorSuccess;
}

}  // namespace platform
