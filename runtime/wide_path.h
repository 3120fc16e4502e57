// UTF-16 text and path helpers of the log target. Paths use "/" as their separator. Each path
// helper refuses (false) an input or a result of kWidePathLimit characters or more.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vosk {

inline constexpr std::size_t kWidePathLimit = 4096;  // PATH_MAX, terminator included

// Whole-string conversions. Invalid sequences become U+FFFD, as the system converters do.
bool wideToUtf8String(std::u16string_view text, std::string& out);
bool utf8ToWideString(std::string_view text, std::u16string& out);

// Appends `text` in UTF-8; an unpaired surrogate becomes U+FFFD.
void appendWideAsUtf8(std::string& out, std::u16string_view text);

// Decodes the UTF-8 sequence at `text[at]` and moves `at` past it; an invalid one yields U+FFFD
// (and `at` moves past the bytes that were taken for it).
char32_t decodeUtf8(std::string_view text, std::size_t& at);

// The same conversions as values.
std::string utf8Of(std::u16string_view text);
std::u16string wideOf(std::string_view text);

// Local date and time "M-d-yyyy HH-mm-ss" (24-hour clock), as backup file names carry it.
bool dateTimeStamp(std::u16string& out);

bool pathExists(const std::u16string& path);

// The account's temp folder with a trailing "/".
bool tempPath(std::u16string& out);

// True when `name` is a bare file name: no folder part.
bool pathIsFileSpec(std::u16string_view name);

// Joins two parts with exactly one "/".
bool pathAppend(std::u16string& path, std::u16string_view more);

// The extension is the last component's text from its last "." on.
bool pathRemoveExtension(std::u16string& path);
bool pathAddExtension(std::u16string& path, std::u16string_view extension);  // false when one exists
bool pathRenameExtension(std::u16string& path, std::u16string_view extension);
bool pathExtension(const std::u16string& path, std::u16string& out);  // false when there is none

// Drops the last component ("/a/b" -> "/a", "/a" -> "/", "a" -> ""); false when nothing went.
bool pathRemoveFileSpec(std::u16string& path);

// The last component.
bool pathFileName(const std::u16string& path, std::u16string& out);

}  // namespace vosk
