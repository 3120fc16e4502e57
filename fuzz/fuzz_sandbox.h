// What the fuzz targets share: one sandbox per process (ZARVOJQ_ROOT and TMPDIR point into it, so
// settings, stores and logs stay there), and the fuzzer's bytes written as a file.
#pragma once

#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zjqfuzz {

// Made on first use, removed when the process exits normally.
inline zjqtest::Sandbox& sandbox() {
  static zjqtest::Sandbox instance;
  return instance;
}

// The fuzzer's bytes as text.
inline std::string_view inputText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::string sandboxPath(const std::string& name) { return (sandbox().root() / name).string(); }

// Replaces the file at `path` with the bytes; a target that cannot write its input stops, since
// every later result would mean nothing.
inline void writeInputFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool written = fd >= 0;
  for (std::size_t done = 0; written && done < bytes.size();) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    written = put > 0;
    done += written ? static_cast<std::size_t>(put) : 0;
  }
  if (fd >= 0) ::close(fd);
  if (!written) {
    std::fprintf(stderr, "fuzz target: cannot write its input to %s\n", path.c_str());
    std::abort();
  }
}

// Stops the run (the fuzzer keeps the input) when a property of the parsed result does not hold.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz target: %s does not hold\n", property);
  std::abort();
}

}  // namespace zjqfuzz
