// The FDO package-metadata note of ELF files (owner "FDO", type 0xcafe1a7e, a JSON payload in the
// section ".note.package"): the Linux stand-in for a file's version resource.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::uint32_t kPackageNoteType = 0xcafe1a7e;
inline constexpr std::string_view kPackageNoteOwner = "FDO";
inline constexpr std::string_view kPackageNoteSection = ".note.package";

enum class PackageNoteStatus {
  Missing,    // not an ELF file, unreadable, or no package note: the file has no version
  Found,      // `version` holds the note's "version" member
  Malformed,  // a package note without a non-empty string "version", or a read error (see the last error)
};

struct PackageNoteVersion {
  PackageNoteStatus status = PackageNoteStatus::Missing;
  std::string version;
};

// The "version" member of the package note of the ELF32/ELF64 file at `path` (either byte order).
// Every offset and size in the file is checked against the file's size.
PackageNoteVersion readPackageNoteVersion(const std::string& path);
// The same for the file open as `fd` (read with pread; its offset is left alone).
PackageNoteVersion readPackageNoteVersion(int fd);

// The bytes of one package note holding `json` (NUL-terminated, padded to 4 bytes) in the given byte
// order, as a ".note.package" section holds it.
std::string packageNoteBytes(std::string_view json, bool bigEndian);

}  // namespace platform
