// Zip archives for tests: made by Info-ZIP zip, an independent maker, or written entry by entry with
// minizip's zip interface for names and attributes zip does not make.
#pragma once

#include "tests/e2e/program_run.h"

#include <zip.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zjqtest {

inline constexpr char kZipProgram[] = "/usr/bin/zip";

// Runs zip in `folder` with `arguments`, its output to `outputFile`: the exit code, or nothing when zip
// did not start or did not end within a minute.
inline std::optional<int> runZip(const std::string& folder, const std::vector<std::string>& arguments,
                                 const std::string& outputFile) {
  ProgramRun zip(kZipProgram, arguments, outputFile, folder);
  if (!zip.started()) return std::nullopt;
  return zip.waitForExit(std::chrono::minutes(1));
}

// A DOS date (high 16 bits) and time (low 16 bits).
constexpr std::uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
         static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
}

inline constexpr std::uint16_t kMadeOnDos = 0x0014;
inline constexpr std::uint16_t kMadeOnUnix = 0x031e;

struct CraftedEntry {
  std::string name;
  std::string data;
  std::uint32_t dosDateTime = zjqtest::dosDateTime(2020, 1, 2, 3, 4, 6);
  std::uint16_t versionMadeBy = kMadeOnDos;
  std::uint32_t externalAttributes = 0;
};

// Writes `entries` (deflated, in order) as a new archive at `path`; false when minizip fails.
inline bool writeCraftedArchive(const std::string& path, const std::vector<CraftedEntry>& entries) {
  zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!archive) return false;
  bool written = true;
  for (const CraftedEntry& entry : entries) {
    zip_fileinfo info{};
    info.dosDate = entry.dosDateTime;
    info.external_fa = entry.externalAttributes;
    written = written &&
              zipOpenNewFileInZip4_64(archive, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                      0, entry.versionMadeBy, 0, 0) == ZIP_OK &&
              zipWriteInFileInZip(archive, entry.data.data(), static_cast<unsigned>(entry.data.size())) == ZIP_OK &&
              zipCloseFileInZip(archive) == ZIP_OK;
  }
  return zipClose(archive, nullptr) == ZIP_OK && written;
}

}  // namespace zjqtest
