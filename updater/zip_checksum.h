// The package's checksum test of the full update.
#pragma once

#include <string>

struct _PLXLoggingService;

// True when the SHA-1 of the whole file at `packagePath`, as 40 upper-case hexadecimal digits, equals
// `expected` without regard to case. An empty `expected` and an unreadable file never match; a
// mismatch logs both checksums and "Checksum mismatch" (level 2, "ZarvoJQUpdaterCFU").
bool verifyZipChecksum(const std::string& packagePath, const std::string& expected, _PLXLoggingService* log);
