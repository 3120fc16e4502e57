// A job that writes one chunk of a segment's buffer at its place in the temporary output file and
// records the segment's written bytes in the resume file. The last chunk of a segment asks the
// callbacks to accept the segment: an accepted one counts as progress and is freed, a rejected one
// is downloaded again (in single-stream mode by the whole stream starting again).
#pragma once

#include "download/base_job.h"
#include "download/error_record.h"

#include <cstdint>

class DownloadGlobalData;
class DownloadSegment;

// The payload of the segment events: the segment's size, index and buffer address.
inline constexpr int kSegmentEventSize = sizeof(std::uint32_t) + sizeof(std::int32_t) + sizeof(char*);

// The error a rejected segment records (HTTP 417: the callbacks did not accept its bytes).
DownloadErrorRecord segmentValidationFailure(std::int32_t segmentIndex);

class FileSerializerJob : public BaseJob {
 public:
  explicit FileSerializerJob(std::uint32_t index) : BaseJob(index) {}

  bool initialize(DownloadGlobalData* globalData, DownloadSegment* segment, std::uint64_t fileOffset,
                  std::uint32_t length, std::uint32_t chunkOffset, bool lastChunk);
  JobResult execute(std::uint32_t threadIndex) override;
  bool terminate() override { return true; }
  bool reset() override { return true; }

 private:
  bool resumeFileKept() const;
  void segmentRejected();
  void streamSegmentRejected();
  void segmentAccepted();

  DownloadGlobalData* globalData_ = nullptr;
  DownloadSegment* segment_ = nullptr;
  bool initialised_ = false;
  std::uint32_t chunkOffset_ = 0;
  std::uint32_t length_ = 0;
  std::uint64_t fileOffset_ = 0;
  bool lastChunk_ = true;
  DownloadErrorRecord lastError_;
};

// Makes a serialization job for `length` bytes of `segment` at `chunkOffset`, written at
// `fileOffset`, and queues it at the back of the serialization queue.
bool createAndAddSerializationJob(DownloadGlobalData& globalData, DownloadSegment* segment, std::uint32_t index,
                                  std::uint32_t chunkOffset, std::uint32_t length, std::uint64_t fileOffset,
                                  bool lastChunk);
