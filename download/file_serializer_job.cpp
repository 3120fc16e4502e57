#include "download/file_serializer_job.h"

#include "download/download_events.h"
#include "download/download_global_data.h"
#include "download/download_job.h"
#include "download/download_segment.h"
#include "download/engine_log.h"

#include <memory>

DownloadErrorRecord segmentValidationFailure(std::int32_t segmentIndex) {
  DownloadErrorRecord error;
  error.type = ERROR_SEGMENT_VALIDATION_FAILURE;
  error.code = 417;
  error.segmentIndex = segmentIndex;
  return error;
}

bool FileSerializerJob::initialize(DownloadGlobalData* globalData, DownloadSegment* segment,
                                   std::uint64_t fileOffset, std::uint32_t length, std::uint32_t chunkOffset,
                                   bool lastChunk) {
  if (!globalData || !segment) {
    engineLog().error("", "DownloadJob::initialize : invalid parameters");
    initialised_ = false;
    return false;
  }
  globalData_ = globalData;
  segment_ = segment;
  fileOffset_ = fileOffset;
  length_ = length;
  chunkOffset_ = chunkOffset;
  lastChunk_ = lastChunk;
  initialised_ = true;
  return true;
}

bool FileSerializerJob::resumeFileKept() const {
  const DownloadPreferences& preferences = globalData_->preferences();
  return preferences.resumeEnabled && !preferences.singleStreamMode;
}

JobResult FileSerializerJob::execute(std::uint32_t) {
  if (!initialised_) return JOB_FAILED;
  setState(RUNNING_STATE);
  if (!globalData_->outputFile().writeSegment(fileOffset_, segment_->buffer.get() + chunkOffset_, length_)) {
    lastError_ = globalData_->outputFile().getError();
    globalData_->recordError(lastError_);
    engineLog().error("", "the fileS job (%u) failed to execute ", jobIndex());
    return JOB_FAILED;
  }
  if (resumeFileKept())
    globalData_->resumeFile().writeSegmentBytes(static_cast<std::uint32_t>(segment_->index), chunkOffset_ + length_);
  if (lastChunk_) {
    if (globalData_->postEvent(EVENT_SEGMENT_WRITTEN, &segment_->size, kSegmentEventSize) != 0)
      segmentRejected();
    else
      segmentAccepted();
  }
  setState(COMPLETE_STATE);
  return JOB_DONE;
}

void FileSerializerJob::segmentRejected() {
  lastError_ = segmentValidationFailure(segment_->index);
  globalData_->recordError(lastError_);
  engineLog().error("", "failed to validate the segment (%d)", segment_->index);
  if (globalData_->preferences().singleStreamMode) {
    streamSegmentRejected();
    return;
  }
  segment_->releaseBuffer();
  if (!createAndAddDownloadingJob(*globalData_, segment_, static_cast<std::uint32_t>(segment_->index), 0, true))
    engineLog().error("", "failed to create a new downloading job. Fatal Error");
  if (resumeFileKept()) globalData_->resumeFile().writeSegmentBytes(static_cast<std::uint32_t>(segment_->index), 0);
}

// A stream cannot fetch one segment again: its job starts the whole stream once more. The segment
// is given up and leaves the count, so that the job's wait for its queued segments ends.
void FileSerializerJob::streamSegmentRejected() {
  globalData_->noteStreamSegmentRejected();
  globalData_->segmentPool().freeSegmentInPool(static_cast<std::uint32_t>(segment_->index));
  segment_ = nullptr;
  --globalData_->segmentsToDownload();
}

void FileSerializerJob::segmentAccepted() {
  globalData_->status().addBytesWritten(segment_->size);
  globalData_->segmentPool().freeSegmentInPool(static_cast<std::uint32_t>(segment_->index));
  --globalData_->segmentsToDownload();
  segment_ = nullptr;
}

bool createAndAddSerializationJob(DownloadGlobalData& globalData, DownloadSegment* segment, std::uint32_t index,
                                  std::uint32_t chunkOffset, std::uint32_t length, std::uint64_t fileOffset,
                                  bool lastChunk) {
  auto job = std::make_unique<FileSerializerJob>(index);
  if (!job->initialize(&globalData, segment, fileOffset, length, chunkOffset, lastChunk)) return false;
  return globalData.enqueueJob(std::move(job), kSerializationQueue);
}
