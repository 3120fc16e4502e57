// Text conversion between UTF-8 and UTF-16, and bounded copies and prints into caller buffers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <optional>
#include <string>

namespace vosk {

// UTF-16 copy of a UTF-8 text. Nothing for a null text; an empty text when `text` is not valid
// UTF-8 (the conversion failed).
std::optional<std::u16string> utf8ToWide(const char* text);

// UTF-8 copy of a UTF-16 text, with the same rules (an unpaired surrogate fails the conversion).
std::optional<std::string> wideToUtf8(const char16_t* text);

// Copies at most `count` characters of `src` into `dest` (`destSize` bytes) and terminates it; a copy
// that does not fit is truncated. Returns `dest`, or null for a null argument or a zero size.
char* safeStrncpy(char* dest, std::size_t destSize, const char* src, std::size_t count);

// Appends at most `count` characters of `src` to the text in `dest`, truncated to fit. Returns `dest`,
// or null for a null argument or when `dest` holds no terminated text within `destSize`.
char* safeStrncat(char* dest, std::size_t destSize, const char* src, std::size_t count);

// Formatted print into `dest` that truncates to fit: the number of characters written, or -1 when
// the text was truncated (or nothing could be written).
int safeSnprintf(char* dest, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int safeVsnprintf(char* dest, std::size_t size, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// Length of `text`, at most 0x80000000; 0 for null.
std::size_t safeStrlen(const char* text);

}  // namespace vosk
