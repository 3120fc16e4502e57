#include "runtime/vosk_text.h"

#include "platform/base/utf8.h"

#include <cstdio>
#include <cstring>

namespace vosk {
namespace {

constexpr std::size_t kMaxTextLength = 0x80000000u;

}  // namespace

std::optional<std::u16string> utf8ToWide(const char* text) {
  if (!text) return std::nullopt;
  std::string_view in(text);
  std::u16string out;
  out.reserve(in.size());
  while (!in.empty()) {
    char32_t code = 0;
    std::size_t used = platform::decodeUtf8(in, code);
    if (used == 0) return std::u16string();
    if (code < 0x10000) {
      out += static_cast<char16_t>(code);
    } else {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (code >> 10));
      out += static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    }
    in.remove_prefix(used);
  }
  return out;
}

std::optional<std::string> wideToUtf8(const char16_t* text) {
  if (!text) return std::nullopt;
  std::string out;
  for (const char16_t* unit = text; *unit; ++unit) {
    char32_t code = *unit;
    if (code >= 0xDC00 && code <= 0xDFFF) return std::string();
    if (code >= 0xD800 && code <= 0xDBFF) {
      char32_t low = unit[1];
      if (low < 0xDC00 || low > 0xDFFF) return std::string();
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      ++unit;
    }
    platform::appendUtf8(out, code);
  }
  return out;
}

char* safeStrncpy(char* dest, std::size_t destSize, const char* src, std::size_t count) {
  if (!dest || destSize == 0) return nullptr;
  if (!src) {
    dest[0] = '\0';
    return nullptr;
  }
  std::size_t length = strnlen(src, count < destSize ? count : destSize - 1);
  std::memmove(dest, src, length);
  dest[length] = '\0';
  return dest;
}

char* safeStrncat(char* dest, std::size_t destSize, const char* src, std::size_t count) {
  if (!dest || destSize == 0 || !src) return nullptr;
  std::size_t used = strnlen(dest, destSize);
  if (used == destSize) return nullptr;
  std::size_t room = destSize - 1 - used;
  std::size_t length = strnlen(src, count < room ? count : room);
  std::memmove(dest + used, src, length);
  dest[used + length] = '\0';
  return dest;
}

int safeSnprintf(char* dest, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = safeVsnprintf(dest, size, format, arguments);
  va_end(arguments);
  return written;
}

int safeVsnprintf(char* dest, std::size_t size, const char* format, va_list arguments) {
  if (!dest || size == 0 || !format) return -1;
  int needed = std::vsnprintf(dest, size, format, arguments);
  if (needed < 0) {
    dest[0] = '\0';
    return -1;
  }
  return static_cast<std::size_t>(needed) < size ? needed : -1;
}

std::size_t safeStrlen(const char* text) { return text ? strnlen(text, kMaxTextLength) : 0; }

}  // namespace vosk
