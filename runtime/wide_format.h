// printf for UTF-16 format texts, with the wide conventions of the log's wide operations:
// %s and %ls take a UTF-16 text (const char16_t*), %hs and %S a UTF-8 text, %c a UTF-16 unit.
// Numbers follow printf.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace vosk {

// The formatted text, cut to at most `maxUnits` UTF-16 units.
std::u16string formatWide(const char16_t* format, va_list arguments, std::size_t maxUnits);

}  // namespace vosk
