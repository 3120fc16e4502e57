#include "download/download_job.h"

#include "download/download_error_manager.h"
#include "download/download_events.h"
#include "download/download_global_data.h"
#include "download/download_segment.h"
#include "download/engine_log.h"
#include "download/file_serializer_job.h"
#include "platform/files/settings.h"
#include "platform/http/http_errors.h"

#include <thread>

namespace {

constexpr char kWrongLocation[] =
    "segment's (start Download Address) is greater than file part download preference's (start Download "
    "Address that mean data will be written at wrong location.";

}  // namespace

std::chrono::milliseconds readPassPause() {
  return std::chrono::milliseconds(platform::settingInteger("download.readPassPauseMs", 10));
}

bool DownloadJob::initialize(DownloadGlobalData* globalData, DownloadSegment* segment, std::uint32_t startOffset) {
  if (!globalData || !segment) {
    engineLog().error("", "DownloadJob::initialize : invalid parameters");
    return false;
  }
  globalData_ = globalData;
  segment_ = segment;
  received_ = startOffset;
  handedOver_ = startOffset;
  pending_ = 0;
  terminateRequested_ = false;
  return true;
}

JobResult DownloadJob::execute(std::uint32_t threadIndex) {
  setState(RUNNING_STATE);
  terminateRequested_ = false;
  threadIndex_ = threadIndex;
  if (!downloader_.init(globalData_->session(), globalData_->preferences())) recordDownloaderError();
  // A single stream owns no segment between its executions: the ones it carved belong to the serializer.
  const bool stream = !segment_ || segment_->openLength() || globalData_->preferences().singleStreamMode;
  if (!stream && segment_->start + received_ > segment_->end) {
    engineLog().trace("segment (%d)is already downloaded. marking it complete", segment_->index);
    setState(STOPPED_STATE);
    if (queueWholeSegment()) return JOB_DONE;
    received_ = 0;
    segment_->clearProgress();
    downloader_.closeRequest();
    return JOB_FAILED;
  }
  globalData_->noteJobStart(threadIndex);
  bool done = false;
  if (!stream)
    downloadAllPendingBytesForOneSegment(done);
  else
    downloadSingleStream(done);
  globalData_->noteJobEnd(threadIndex);
  return answerAfterTransfer(done);
}

bool DownloadJob::queueWholeSegment() {
  if (segment_->start < globalData_->rangeStart()) {
    engineLog().trace("%s", kWrongLocation);
    engineLog().trace("failed to create a serialization job");
    return false;
  }
  if (createAndAddSerializationJob(*globalData_, segment_, static_cast<std::uint32_t>(segment_->index), 0,
                                   segment_->size, segment_->start - globalData_->rangeStart(), true))
    return true;
  engineLog().error("", "failed to create a serialization job");
  return false;
}

JobResult DownloadJob::answerAfterTransfer(bool done) {
  if (done) {
    setState(COMPLETE_STATE);
    return JOB_DONE;
  }
  downloader_.closeRequest();
  DownloadState now = state();
  if (now == STOPPING_STATE) {
    setState(STOPPED_STATE);
    engineLog().info("the download job (%u) is cancelled", jobIndex());
    return JOB_CANCELLED;
  }
  if (now == PAUSE_REQUESTED_STATE) {
    engineLog().trace("the download job (%u) is PAUSED", jobIndex());
    setState(STOPPED_STATE);
    return JOB_PAUSED;
  }
  setState(STOPPED_STATE);
  DownloadErrorRecord error = downloader_.getError();
  if (error.code == platform::http::kErrorNameNotResolved || error.code == platform::http::kErrorCannotConnect)
    engineLog().trace("the download job (%u) failed to execute. The job state is STOPPED_STATE ", jobIndex());
  else
    engineLog().error("", "the download job (%u) failed to execute. The job state is STOPPED_STATE ", jobIndex());
  if (isJobFatalErrorType(error.type)) {
    setState(ERROR_STATE);
    engineLog().error("", "the download job (%u) failed to execute. The job state is ERROR_STATE ", jobIndex());
  } else if (error.type == http_backoff_error) {
    setState(PAUSED_STATE);
    engineLog().error("", "the download job (%u) failed to execute. The job state is PAUSED_STATE ", jobIndex());
    return JOB_PAUSED;
  }
  return JOB_FAILED;
}

void DownloadJob::recordDownloaderError() { globalData_->recordError(downloader_.getError()); }

bool DownloadJob::keepsReading(bool done) const {
  DownloadState now = state();
  return !done && now != STOPPING_STATE && now != PAUSE_REQUESTED_STATE && now != SUSPENDED_STATE &&
         now != STOPPED_STATE;
}

ReadResult DownloadJob::readPass(std::uint32_t& read, std::uint32_t& remaining) {
  std::this_thread::sleep_for(readPassPause());
  read = 0;
  ReadResult result = downloader_.readData(segment_->buffer.get() + received_, read, remaining);
  if (read > 0) {
    globalData_->noteThreadActivity(threadIndex_);
    globalData_->addToBytesReceived(read);
    received_ += read;
    pending_ += read;
    remaining -= read;
  }
  return result;
}

// Queues the pending bytes of a segment of known length as one chunk.
bool DownloadJob::handOver(bool lastChunk, const char* failureLine) {
  if (segment_->start < globalData_->rangeStart()) {
    engineLog().error("", "%s", kWrongLocation);
    engineLog().error("", failureLine, jobIndex());
    return false;
  }
  if (!createAndAddSerializationJob(*globalData_, segment_, static_cast<std::uint32_t>(segment_->index),
                                    static_cast<std::uint32_t>(handedOver_), pending_,
                                    segment_->start + handedOver_ - globalData_->rangeStart(), lastChunk)) {
    engineLog().error("", failureLine, jobIndex());
    return false;
  }
  globalData_->addReceivedBytes(threadIndex_, pending_);
  handedOver_ += pending_;
  pending_ = 0;
  return true;
}

bool DownloadJob::downloadAllPendingBytesForOneSegment(bool& done) {
  if (!downloader_.startRangeDownload(segment_->start + received_, segment_->end)) {
    if (!terminateRequested_) recordDownloaderError();
    engineLog().trace("downloadAllPendingBytesForOneSegment: failed to init the http downloader for job(%u)",
                      jobIndex());
    return false;
  }
  if (segment_->resumedBytes == 0 && !segment_->allocateBuffer(segment_->size)) return false;
  std::uint32_t remaining = segment_->size - received_;
  while (keepsReading(done)) {
    std::uint32_t read = 0;
    ReadResult result = readPass(read, remaining);
    if (result == READ_DATA && read > 0) {
      if (pending_ >= kHandOverChunk &&
          !handOver(false, "failed to create a partial serialization job for download job(%u)"))
        return false;
    } else if (result == READ_END) {
      done = true;
      if (!validateSegment(segment_) ||
          !handOver(true, "failed to create the last chunk serialization job for download job(%u)")) {
        done = false;
        return false;
      }
    } else if (result == READ_ERROR) {
      if (!terminateRequested_ && state() != PAUSE_REQUESTED_STATE) {
        engineLog().trace("error in downloading by job (%u)", jobIndex());
        recordDownloaderError();
      }
      return false;
    }
  }
  return true;
}

// The serializer writes (or rejects) every segment the stream queued, so that a restarted stream can
// carve its segments into the slots again and a finished one knows that all of it was accepted.
// False when the job is asked to stop or pause meanwhile.
bool DownloadJob::waitForQueuedSegments() {
  while (globalData_->segmentsToDownload() > 1) {
    if (!keepsReading(false)) return false;
    std::this_thread::sleep_for(readPassPause());
  }
  return true;
}

bool DownloadJob::getNewSegment(std::uint64_t start, std::uint32_t index, std::uint32_t size) {
  segment_ = nullptr;
  DownloadSegment* segment = nullptr;
  if (!globalData_->segmentPool().createNextSegmentInPool(index, &segment)) {
    engineLog().trace("DownloadJob::getNewSegment : failed to create a new segment");
    return false;
  }
  segment->setRange(start, size, static_cast<std::int32_t>(index));
  segment_ = segment;
  return segment->allocateBuffer(size);
}

// Queues the full (or, at the end of the stream, last) segment of a single stream.
bool DownloadJob::handOverStreamSegment(bool last) {
  if (!validateSegment(segment_)) return false;
  ++globalData_->segmentsToDownload();
  if (!createAndAddSerializationJob(*globalData_, segment_, static_cast<std::uint32_t>(segment_->index), 0,
                                    pending_, handedOver_, true)) {
    --globalData_->segmentsToDownload();
    engineLog().error("", last ? "failed to create the last chunk serialization job"
                               : "failed to create a partial serialization job");
    return false;
  }
  globalData_->addReceivedBytes(threadIndex_, pending_);
  handedOver_ += pending_;
  return true;
}

bool DownloadJob::downloadSingleStream(bool& done) {
  reset();
  if (!waitForQueuedSegments()) return false;
  globalData_->beginStreamAttempt();
  if (!downloader_.startFullDownload()) {
    recordDownloaderError();
    engineLog().trace("failed to init the http downloader for download job(%u)", jobIndex());
    return false;
  }
  globalData_->noteThreadActivity(threadIndex_);
  const std::uint32_t segmentSize = globalData_->preferences().settings.segmentSize;
  std::uint32_t remaining = segmentSize;
  std::uint32_t count = 0;
  if (!getNewSegment(handedOver_, 0, segmentSize)) return false;
  while (keepsReading(done)) {
    if (globalData_->streamSegmentRejected()) {
      engineLog().trace("a segment of the stream was rejected: the download job (%u) starts it again", jobIndex());
      return false;
    }
    std::uint32_t read = 0;
    ReadResult result = readPass(read, remaining);
    if (result == READ_DATA && read > 0) {
      if (remaining > 0) continue;
      if (!handOverStreamSegment(false)) return false;
      ++count;
      pending_ = received_ = 0;
      remaining = segmentSize;
      if (!getNewSegment(handedOver_, count, segmentSize)) return false;
    } else if (result == READ_END) {
      done = true;
      segment_->size = pending_;
      if (!handOverStreamSegment(true)) {
        done = false;
        return false;
      }
      segment_ = nullptr;  // the serializer's now
      std::string etag;
      if (downloader_.retrieveHeaderFromHttpRequest(HttpHeaderQuery::ETag, etag) && !etag.empty())
        globalData_->setHeader("ETag", etag);
      else
        engineLog().trace("No ETAG header found in the single stream download.");
    } else if (result == READ_ERROR) {
      recordDownloaderError();
      engineLog().trace("fatal error in downloading by job (%u)", jobIndex());
      return false;
    }
  }
  return !done || finishStream(done);
}

// The stream has ended: its own share of the count goes once every segment it queued is accepted.
bool DownloadJob::finishStream(bool& done) {
  done = false;
  if (!waitForQueuedSegments()) return true;
  if (globalData_->streamSegmentRejected()) {
    engineLog().trace("a segment of the stream was rejected: the download job (%u) starts it again", jobIndex());
    return false;
  }
  done = true;
  --globalData_->segmentsToDownload();
  return true;
}

bool DownloadJob::validateSegment(DownloadSegment* segment) {
  if (globalData_->postEvent(EVENT_SEGMENT_DOWNLOADED, &segment->size, kSegmentEventSize) == 0) return true;
  globalData_->recordError(segmentValidationFailure(segment->index));
  engineLog().error("", "download job: failed to validate the segment (%d)", segment->index);
  segment->clearProgress();
  return false;
}

bool DownloadJob::terminate() {
  DownloadState now = state();
  if (now == COMPLETE_STATE || now == STOPPED_STATE) {
    setState(STOPPED_STATE);
    return true;
  }
  engineLog().trace("forcing to terminate the download job (%u)", jobIndex());
  terminateRequested_ = true;
  downloader_.closeRequest();
  setState(STOPPING_STATE);
  return true;
}

bool DownloadJob::reset() {
  received_ = pending_ = 0;
  handedOver_ = 0;
  if (segment_) segment_->clearProgress();
  terminateRequested_ = false;
  return true;
}

bool createAndAddDownloadingJob(DownloadGlobalData& globalData, DownloadSegment* segment, std::uint32_t index,
                                std::uint32_t startOffset, bool atFront) {
  auto job = std::make_unique<DownloadJob>(index);
  if (!job->initialize(&globalData, segment, startOffset)) return false;
  return atFront ? globalData.enqueueJobAtFront(std::move(job), kDownloadQueue)
                 : globalData.enqueueJob(std::move(job), kDownloadQueue);
}
