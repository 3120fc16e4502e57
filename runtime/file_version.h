// File versions as four dotted 16-bit numbers, read from a file's package-metadata note.
#pragma once

#include <cstdint>
#include <string>

struct _PLXLoggingService;

// The version helpers' own logging reference (null: the default service).
void SetVersionWrapperLoggingService(_PLXLoggingService* service);

// `out` becomes the file version of `path`, or stays empty: no version, or a version note without any
// number in it.
void GetFileVersionString(const std::string& path, std::string& out);
// The same for the file open as `fd`.
void GetFileVersionStringOfFile(int fd, std::string& out);
void FormatVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t build, std::uint16_t revision,
                   std::string& out);
void ParseVersionString(const std::string& text, std::uint16_t& major, std::uint16_t& minor,
                        std::uint16_t& build, std::uint16_t& revision);
