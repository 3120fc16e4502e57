// The permission bits a package entry's file is written with, from the entry's "version made by" and
// external attributes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

// Made on Unix: the entry's own permission bits without setuid, setgid, sticky and group or world
// write (at most 0755); nothing for a link, a device or any other special file. Made elsewhere, or on
// Unix without a file type: 0644.
std::optional<mode_t> fileModeOfEntry(std::uint32_t versionMadeBy, std::uint32_t externalAttributes);
