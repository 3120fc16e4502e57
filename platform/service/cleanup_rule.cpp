#include "platform/service/cleanup_rule.h"

#include "platform/files/folders.h"
#include "platform/files/owned_file.h"
#include "platform/files/settings.h"
#include "platform/files/unique_file.h"
#include "platform/base/win_error.h"
#include "platform/service/systemd_word.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string ruleFolder() { return sandboxed(settingText("service.tmpfilesFolder", "/etc/tmpfiles.d")); }

std::string ruleFileName(std::string_view name) { return std::string(name) + ".conf"; }

bool hasControlCharacter(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// "e": clean the contents of an existing folder by age, change nothing else; "m:" ages by the
// modification time alone.
std::string ruleText(std::string_view purpose, const std::vector<std::string>& folders, std::string_view age) {
  std::string text = "# " + std::string(purpose) + "\n";
  for (const std::string& folder : folders)
    text += "e " + systemdQuotedWord(folder, false) + " - - - m:" + std::string(age) + "\n";
  return text;
}

}  // namespace

std::string cleanupRuleFilePath(std::string_view name) { return ruleFolder() + "/" + ruleFileName(name); }

bool writeCleanupRule(std::string_view name, std::string_view purpose, const std::vector<std::string>& folders,
                      std::string_view age) {
  bool plain = !hasControlCharacter(purpose) && !hasControlCharacter(age);
  for (const std::string& folder : folders) plain = plain && !hasControlCharacter(folder);
  if (!plain) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  std::optional<OpenFolder> folder = openFolders(ruleFolder(), 0755);
  if (!folder) return false;
  std::optional<NewFile> file = createFileFromTemplate(*folder, ".zarvojq-rule-XXXXXX");
  if (!file) return false;
  bool written = fchmod(file->fd.get(), 0644) == 0 && appendAll(file->fd.get(), ruleText(purpose, folders, age)) &&
                 fsync(file->fd.get()) == 0 && file->fd.close() &&
                 renameat(folder->fd.get(), file->name.c_str(), folder->fd.get(), ruleFileName(name).c_str()) == 0;
  if (written) return true;
  setLastErrorFromErrno();
  removeNewFile(*folder, *file);
  return false;
}

}  // namespace platform
