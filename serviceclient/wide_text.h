// The UTF-8 to UTF-16 conversion of the texts the transport takes from the session.
#pragma once

#include <string>

inline constexpr int kWideDone = 0;
inline constexpr int kWideNoMemory = 5;
inline constexpr int kWideNullText = 7;

// Converts `text` into `out`; invalid sequences become U+FFFD, so a text never fails to convert.
// On failure (kWideNullText, kWideNoMemory) `out` stays as it was.
int utf8ToWide(const char* text, std::u16string& out);

// `text` as its UTF-16 conversion leaves it, in UTF-8 again: the form the transport and the download
// engine take. False, with `out` unchanged, when the conversion fails.
bool throughWide(const char* text, std::string& out);
