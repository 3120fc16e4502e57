#include "platform/files/unique_file.h"

#include "platform/base/win_error.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr std::string_view kPlaceholder = "XXXXXX";
constexpr std::string_view kNameCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kAttempts = 100;
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// `nameTemplate` with its placeholder replaced; nothing when no random bytes came.
std::optional<std::string> candidateName(std::string_view nameTemplate) {
  unsigned char random[kPlaceholder.size()];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return std::nullopt;
  std::string name(nameTemplate.substr(0, nameTemplate.size() - kPlaceholder.size()));
  for (unsigned char byte : random) name += kNameCharacters[byte % kNameCharacters.size()];
  return name;
}

std::string pathIn(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

}  // namespace

std::optional<NewFile> createFileFromTemplate(const OpenFolder& folder, std::string_view nameTemplate) {
  if (!nameTemplate.ends_with(kPlaceholder)) {
    setLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::optional<std::string> name = candidateName(nameTemplate);
    if (!name) break;
    UniqueFd fd(openat(folder.fd.get(), name->c_str(), kCreateFlags, 0600));
    if (fd) return NewFile{std::move(fd), *name, pathIn(folder.path, *name)};
    if (errno != EEXIST) break;
  }
  setLastErrorFromErrno();
  return std::nullopt;
}

void removeNewFile(const OpenFolder& folder, const NewFile& file) {
  unlinkat(folder.fd.get(), file.name.c_str(), 0);
}

}  // namespace platform
