#include "platform/files/settings.h"

#include "platform/files/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>

namespace platform {
namespace {

struct SettingsStore {
  std::mutex lock;
  bool loaded = false;
  std::map<std::string, std::string, std::less<>> values;
};

SettingsStore& store() {
  static SettingsStore* instance = new SettingsStore;  // never destroyed: detached threads read it at exit
  return *instance;
}

std::string_view trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Settings decide what the programs trust and start: a file is used only when no other account can
// have written it (owned by root or by the reader, writable by its owner alone).
bool trustworthy(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  bool ownerTrusted = info.st_uid == 0 || info.st_uid == geteuid();
  if (!ownerTrusted || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::fprintf(stderr, "zarvojq: ignoring settings file %s: another account could have written it\n",
                 path.c_str());
    return false;
  }
  return true;
}

void load(SettingsStore& s) {
  s.values.clear();
  s.loaded = true;
  std::string path = settingsFilePath();
  if (!trustworthy(path)) return;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = trim(line);
    if (text.empty() || text.front() == '#' || text.front() == ';') continue;
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = trim(text.substr(0, equals));
    if (key.empty()) continue;
    s.values[std::string(key)] = std::string(trim(text.substr(equals + 1)));
  }
}

}  // namespace

std::string settingsFilePath() { return folderPath(Folder::Configuration) + "/zarvojq.conf"; }

std::string settingText(std::string_view key, std::string_view builtInDefault) {
  SettingsStore& s = store();
  std::lock_guard guard(s.lock);
  if (!s.loaded) load(s);
  auto found = s.values.find(key);
  return found == s.values.end() ? std::string(builtInDefault) : found->second;
}

std::int64_t settingInteger(std::string_view key, std::int64_t builtInDefault) {
  std::string text = settingText(key, "");
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return builtInDefault;
  return value;
}

void reloadSettings() {
  SettingsStore& s = store();
  std::lock_guard guard(s.lock);
  load(s);
}

}  // namespace platform
