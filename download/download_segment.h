// One segment of a download: a contiguous byte range of the remote file with the buffer its data
// is downloaded into. Its fields are not locked: one download job writes a segment at a time and
// the serialization jobs it queued read it.
#pragma once

#include <cstdint>
#include <memory>

class DownloadSegment {
 public:
  DownloadSegment(std::uint64_t start, std::uint32_t size, std::int32_t index) { setRange(start, size, index); }

  // `end` becomes start + size - 1, or 0 for a segment of open length (size 0).
  void setRange(std::uint64_t start, std::uint32_t size, std::int32_t index);

  // A range that runs to the end of the response: marked by its size, since a 1-byte segment at
  // offset 0 also ends at 0.
  bool openLength() const { return size == 0; }

  // Allocates `count` bytes (0: `size`) unless a buffer is there already; false when memory runs out.
  bool allocateBuffer(std::uint32_t count);
  void clearProgress() { resumedBytes = 0; }
  void releaseBuffer();

  // In this order: the payload of the segment-validation events begins here.
  std::uint32_t size = 0;
  std::int32_t index = 0;
  std::unique_ptr<char[]> buffer;

  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t resumedBytes = 0;  // bytes of the range already on disk when the download resumed
};
