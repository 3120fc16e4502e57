#include "updater/zip_entry_name.h"

#include "runtime/vosk_text.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isUtf8(std::string_view text) {
  std::string terminated(text);
  std::optional<std::u16string> wide = vosk::utf8ToWide(terminated.c_str());
  return wide && !wide->empty();
}

// Why the whole name cannot be used, or empty when its components are to be looked at.
const char* refusalOfWholeName(std::string_view stored) {
  if (stored.empty()) return "the name is empty";
  if (stored.find('\0') != std::string_view::npos) return "the name holds a NUL byte";
  if (!isUtf8(stored)) return "the name is not UTF-8 text";
  if (isSeparator(stored.front())) return "the name is absolute";
  if (stored.size() >= 2 && isAsciiLetter(stored[0]) && stored[1] == ':') return "the name starts with a drive";
  return "";
}

}  // namespace

std::optional<ZipEntryName> parseZipEntryName(std::string_view stored, std::string& refusal) {
  refusal = refusalOfWholeName(stored);
  if (!refusal.empty()) return std::nullopt;
  ZipEntryName name;
  name.isFolder = isSeparator(stored.back());
  if (name.isFolder) stored.remove_suffix(1);
  while (true) {
    std::size_t end = 0;
    while (end < stored.size() && !isSeparator(stored[end])) ++end;
    std::string_view component = stored.substr(0, end);
    if (component.empty() || component == "." || component == "..") {
      refusal = "the name has an empty, \".\" or \"..\" component";
      return std::nullopt;
    }
    name.components.emplace_back(component);
    if (end == stored.size()) return name;
    stored.remove_prefix(end + 1);
  }
}
