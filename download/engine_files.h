// The download engine's file and number helpers. Paths are UTF-8 with "/". Functions with an
// `error` out parameter set it to the Win32 error code on failure and leave it alone on success.
// Their lines go to the engine log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Creates the folder and every missing parent; a folder (or anything) already there answers true.
bool createDirectory(const std::string& path, std::uint32_t& error);

// Creates the file, or empties the one there (a link in its place is refused).
bool createFileAt(const std::string& path, std::uint32_t& error);

// Deletes the folder with everything below it; links inside are deleted, never followed. A path
// that is not a folder answers false with `error` untouched.
bool deleteDirectoryTree(const std::string& path, std::uint32_t& error);

// Deletes the file; a missing file answers true.
bool deleteFileAt(const std::string& path, std::uint32_t& error);

// Moves the end of the existing file to `size`. Growth reserves the disk blocks where the file
// system can, so a disk without room fails here (112).
bool resizeFile(const std::string& path, std::uint32_t& error, std::uint64_t size);

// Decimal value by the C library's atoi rules: leading white space, an optional sign, digits up to
// the first other character; 0 when there are none.
int parseInt(std::string_view text);

// The value of a text made only of the digits 0 to 9 (wrapping in 64 bits); any other character
// answers false with 0. An empty text answers true with 0.
bool parseUInt64(std::string_view digits, std::uint64_t& value);

// Decimal text without sign or leading zeros ("0" for zero).
std::string formatUInt64(std::uint64_t value);

// True for a folder (or a link to one). A path that cannot be examined is logged as an error.
bool isDirectory(const std::string& path);

bool fileExists(const std::string& path);

// Gives `source` the name `target`; fails when `target` exists. `error` becomes the C library's
// error number (EEXIST for an existing target).
bool renameFile(const std::string& target, const std::string& source, int& error);

// The account's temp folder with a trailing "/".
bool getTempPath(std::string& path);
