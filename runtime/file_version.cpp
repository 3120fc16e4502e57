#include "runtime/file_version.h"

// Placeholder until the version reader lands: no file has a version.
void SetVersionWrapperLoggingService(_PLXLoggingService*) {}
void GetFileVersionString(const std::string&, std::string& out) { out.clear(); }
void FormatVersion(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, std::string& out) { out.clear(); }
void ParseVersionString(const std::string&, std::uint16_t& major, std::uint16_t& minor, std::uint16_t& build,
                        std::uint16_t& revision) {
  major = minor = build = revision = 0;
}
