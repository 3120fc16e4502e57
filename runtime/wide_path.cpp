#include "runtime/wide_path.h"

#include "platform/base/utf8.h"
#include "platform/files/folders.h"
#include "runtime/log_clock.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <type_traits>

namespace vosk {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool fitsLimit(std::size_t length) { return length < kWidePathLimit; }

// Appends the ASCII run that starts `text` (most of a log line is one) and returns its length.
template <typename From, typename To>
std::size_t appendAsciiRun(std::basic_string_view<From> text, std::basic_string<To>& out) {
  std::size_t run = 0;
  while (run < text.size() && static_cast<std::make_unsigned_t<From>>(text[run]) < 0x80) ++run;
  std::size_t start = out.size();
  out.resize(start + run);
  std::transform(text.begin(), text.begin() + run, out.begin() + start, [](From c) { return static_cast<To>(c); });
  return run;
}

std::u16string asciiWide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Position of the extension's "." in the last component, or npos.
std::size_t extensionStart(std::u16string_view path) {
  std::size_t slash = path.find_last_of(u'/');
  std::size_t dot = path.find_last_of(u'.');
  if (dot == std::u16string_view::npos) return dot;
  if (slash != std::u16string_view::npos && dot < slash) return std::u16string_view::npos;
  return dot;
}

}  // namespace

char32_t decodeUtf8(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at++);
  if (lead < 0x80) return lead;
  int trailing = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
  if (trailing < 0 || lead > 0xF4) return kReplacement;
  char32_t value = lead & (0x3F >> trailing);
  for (int i = 0; i < trailing; ++i) {
    if (at >= text.size() || (byte(at) & 0xC0) != 0x80) return kReplacement;
    value = (value << 6) | (byte(at++) & 0x3F);
  }
  bool overlong = (trailing == 2 && value < 0x800) || (trailing == 3 && value < 0x10000);
  bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (overlong || surrogate || value > 0x10FFFF) return kReplacement;
  return value;
}

void appendWideAsUtf8(std::string& out, std::u16string_view text) {
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while ((i += appendAsciiRun(text.substr(i), out)) < text.size()) {
    char32_t unit = text[i++];
    if (unit >= 0xD800 && unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00);
    else if (unit >= 0xD800 && unit <= 0xDFFF)
      unit = kReplacement;
    platform::appendUtf8(out, unit);
  }
}

bool wideToUtf8String(std::u16string_view text, std::string& out) {
  out.clear();
  appendWideAsUtf8(out, text);
  return true;
}

bool utf8ToWideString(std::string_view text, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t at = 0;
  while ((at += appendAsciiRun(text.substr(at), out)) < text.size()) {
    char32_t value = decodeUtf8(text, at);
    if (value < 0x10000) {
      out += static_cast<char16_t>(value);
    } else {
      value -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (value >> 10));
      out += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    }
  }
  return true;
}

bool dateTimeStamp(std::u16string& out) {
  std::tm local {};
  if (!logClockLocalTime(logClockNowMillis() / 1000, local)) return false;
  char text[64];
  std::snprintf(text, sizeof text, "%d-%d-%d %02d-%02d-%02d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  out = asciiWide(text);
  return true;
}

bool pathExists(const std::u16string& path) {
  if (path.empty() || !fitsLimit(path.size())) return false;
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(utf8Of(path)), error);
}

bool tempPath(std::u16string& out) {
  std::optional<std::string> folder = platform::tempFolder();
  if (!folder) return false;
  std::u16string wide;
  utf8ToWideString(*folder + "/", wide);
  if (!fitsLimit(wide.size())) return false;
  out = std::move(wide);
  return true;
}

bool pathIsFileSpec(std::u16string_view name) { return name.find(u'/') == std::u16string_view::npos; }

bool pathAppend(std::u16string& path, std::u16string_view more) {
  while (!more.empty() && more.front() == u'/') more.remove_prefix(1);
  std::u16string joined = path;
  if (!joined.empty() && joined.back() != u'/' && !more.empty()) joined += u'/';
  joined += more;
  if (!fitsLimit(path.size()) || !fitsLimit(joined.size())) return false;
  path = std::move(joined);
  return true;
}

bool pathRemoveExtension(std::u16string& path) {
  if (!fitsLimit(path.size())) return false;
  std::size_t dot = extensionStart(path);
  if (dot != std::u16string::npos) path.erase(dot);
  return true;
}

bool pathAddExtension(std::u16string& path, std::u16string_view extension) {
  if (!fitsLimit(path.size()) || extensionStart(path) != std::u16string::npos) return false;
  if (!fitsLimit(path.size() + extension.size())) return false;
  path += extension;
  return true;
}

bool pathRenameExtension(std::u16string& path, std::u16string_view extension) {
  if (!fitsLimit(path.size())) return false;
  std::u16string renamed = path;
  std::size_t dot = extensionStart(renamed);
  if (dot != std::u16string::npos) renamed.erase(dot);
  renamed += extension;
  if (!fitsLimit(renamed.size())) return false;
  path = std::move(renamed);
  return true;
}

bool pathExtension(const std::u16string& path, std::u16string& out) {
  if (!fitsLimit(path.size())) return false;
  std::size_t dot = extensionStart(path);
  if (dot == std::u16string::npos) return false;
  out = path.substr(dot);
  return true;
}

bool pathRemoveFileSpec(std::u16string& path) {
  if (!fitsLimit(path.size()) || path.empty()) return false;
  std::size_t slash = path.find_last_of(u'/');
  if (slash == std::u16string::npos) {
    path.clear();
    return true;
  }
  std::size_t keep = slash == 0 ? 1 : slash;
  if (keep >= path.size()) return false;  // "/" alone
  path.erase(keep);
  return true;
}

bool pathFileName(const std::u16string& path, std::u16string& out) {
  if (!fitsLimit(path.size())) return false;
  std::size_t slash = path.find_last_of(u'/');
  out = slash == std::u16string::npos ? path : path.substr(slash + 1);
  return true;
}

std::string utf8Of(std::u16string_view text) {
  std::string out;
  wideToUtf8String(text, out);
  return out;
}

std::u16string wideOf(std::string_view text) {
  std::u16string out;
  utf8ToWideString(text, out);
  return out;
}

}  // namespace vosk
