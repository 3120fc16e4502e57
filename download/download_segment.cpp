#include "download/download_segment.h"

#include "download/engine_log.h"

#include <new>

void DownloadSegment::setRange(std::uint64_t rangeStart, std::uint32_t rangeSize, std::int32_t rangeIndex) {
  start = rangeStart;
  size = rangeSize;
  index = rangeIndex;
  end = rangeSize == 0 ? 0 : rangeStart + rangeSize - 1;
}

bool DownloadSegment::allocateBuffer(std::uint32_t count) {
  if (buffer) return true;
  if (count == 0) count = size;
  buffer.reset(new (std::nothrow) char[count]);
  if (buffer) return true;
  engineLog().error("", "failed to allocate memory for segment buffer of size - %d", static_cast<int>(count));
  return false;
}

void DownloadSegment::releaseBuffer() {
  resumedBytes = 0;
  buffer.reset();
}
