#include "updater/zip_entry_mode.h"

namespace {

// Zip's own numbers, whatever the system's are.
constexpr std::uint32_t kHostUnix = 3;
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixRegularFile = 0100000;
constexpr std::uint32_t kUnixFolder = 0040000;

constexpr mode_t kMostPermissions = 0755;
constexpr mode_t kPlainFileMode = 0644;

}  // namespace

std::optional<mode_t> fileModeOfEntry(std::uint32_t versionMadeBy, std::uint32_t externalAttributes) {
  if ((versionMadeBy >> 8) != kHostUnix) return kPlainFileMode;
  std::uint32_t unixMode = externalAttributes >> 16;
  std::uint32_t type = unixMode & kUnixTypeMask;
  if (type == 0) return kPlainFileMode;
  if (type != kUnixRegularFile && type != kUnixFolder) return std::nullopt;
  return static_cast<mode_t>(unixMode) & kMostPermissions;
}
