// The start of a download: what the server says about the file, which part of it to fetch, whether
// the resume file of an earlier attempt still fits, and the folder and files the transfer writes.
#include "download/download_global_data.h"
#include "download/engine_files.h"
#include "download/engine_log.h"
#include "download/http_downloader.h"
#include "download/probe_limits.h"
#include "platform/base/win_error.h"
#include "runtime/wide_path.h"

namespace {

constexpr char kResumeSuffix[] = ".vrmd";
constexpr char kETagKey[] = "ETag";

bool sameNumber(const ResumeHeaders& headers, const char* key, std::uint64_t expected) {
  auto entry = headers.find(key);
  std::uint64_t value = 0;
  return entry != headers.end() && parseUInt64(entry->second, value) && value == expected;
}

std::string textOf(const ResumeHeaders& headers, const char* key) {
  auto entry = headers.find(key);
  return entry == headers.end() ? std::string() : entry->second;
}

}  // namespace

bool DownloadGlobalData::initializeFileDownload() {
  if (!initialised_) {
    engineLog().warn("", "DownloadGlobalData::initializeFileDownload : not initialized");
    return false;
  }
  const TransferSettings& settings = preferences_.settings;
  if (settings.singleStream) {
    clientSingleStream_ = true;
    remoteFileSize_ = 0;
    preferences_.singleStreamMode = true;
    headerMap_[kETagKey].clear();
    engineLog().info("Preference: Client has set the preference for single stream download");
  } else if (!fetchRemoteFileInfo()) {
    return false;
  }
  if (settings.noRetrialOnHttpErrors) {
    preferences_.noRetrialMode = true;
    engineLog().info("Preference: Client has set the preference for No Retrial on Specific HTTP Errors");
  }
  if (settings.maxRetryAfterSeconds != 60 && settings.maxRetryAfterSeconds != 0) {
    preferences_.retryAfterMaximum = settings.maxRetryAfterSeconds;
    engineLog().info("Preference: Client has set the preference for Max Retrial Value for Retry-After header "
                     "handling. Val = %lu",
                     static_cast<unsigned long>(settings.maxRetryAfterSeconds));
  }
  if (!validatePartRange()) return false;
  temporaryPath_ = preferences_.targetFolder + preferences_.temporaryFileName;
  resumePath_ = temporaryPath_ + kResumeSuffix;
  createdFolder_ = false;
  bool candidate = preferences_.resumeEnabled && !preferences_.singleStreamMode && fileExists(resumePath_) &&
                   fileExists(temporaryPath_);
  preferences_.freshDownload = !(candidate && resumeCandidateHolds());
  if (preferences_.freshDownload && !prepareFreshFiles()) return false;
  return openOutputFile();
}

bool DownloadGlobalData::fetchRemoteFileInfo() {
  if (remoteInfoFetched_) return true;
  HttpDownloader downloader(clock_);
  if (!downloader.init(session_, preferences_)) {
    classifyIntoLastError(downloader.getError());
    engineLog().error("", "failed to init the http downloader to get file Size");
    return false;
  }
  std::chrono::steady_clock::time_point started = clock_.steadyNow();
  DownloadErrorManager probeErrors(clock_);
  for (int tries = 0; tries < kProbeTries;) {
    if (downloader.fetchFileSize(&remoteFileSize_)) return decideSingleStream(downloader);
    DownloadErrorRecord record = downloader.getError();
    if (probeErrors.classifyError(record) != ACTION_RETRY) {
      setLastError(probeErrors.lastError());
      break;
    }
    engineLog().info("some intermittent error while fetching remote file size. Retrying now. Error code is %d and "
                     "error type is %d",
                     static_cast<int>(record.code), static_cast<int>(record.type));
    clock_.sleepFor(probeRetryPause());
    auto elapsed = clock_.steadyNow() - started;
    if (++tries >= kProbeTries || elapsed > probeTimeLimit()) {
      DownloadError error = probeErrors.lastError();
      error.action = ACTION_PAUSE;
      setLastError(error);
      engineLog().info("Retry Count: %d reached for retriving file size and total time taken in seconds is %d", tries,
                       static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
      break;
    }
  }
  return giveUpRemoteFileInfo(downloader);
}

bool DownloadGlobalData::giveUpRemoteFileInfo(HttpDownloader& downloader) {
  engineLog().trace("failed to retrieve the server file Size");
  classifyIntoLastError(downloader.getError());
  return false;
}

// The size is known: the ETag, and one stream unless the server serves ranges.
bool DownloadGlobalData::decideSingleStream(HttpDownloader& downloader) {
  std::string& etag = headerMap_[kETagKey];
  etag.clear();
  if (!downloader.retrieveHeaderFromHttpRequest(HttpHeaderQuery::ETag, etag)) {
    engineLog().trace("failed to retrieve the ETAG header from the head request");
    classifyIntoLastError(downloader.getError());
  }
  std::u16string text = vosk::wideOf("The value of ETAG for the file is " + etag);
  postEvent(EVENT_ETAG, text.data(), static_cast<int>(text.size() * sizeof(char16_t)));
  remoteInfoFetched_ = true;
  preferences_.singleStreamMode = remoteFileSize_ == 0 || !downloader.checkByteRangeSupport(remoteFileSize_, false);
  return true;
}

bool DownloadGlobalData::validatePartRange() {
  std::uint64_t start = preferences_.settings.startAddress;
  std::uint64_t count = preferences_.settings.bytesToDownload;
  std::uint64_t size = remoteFileSize_;
  engineLog().trace("Validating preference for startAddress=%llu and bytesToDownload=%llu for fileSize=%llu",
                    static_cast<unsigned long long>(start), static_cast<unsigned long long>(count),
                    static_cast<unsigned long long>(size));
  if (start == 0 && count == 0) {
    rangeStart_ = 0;
    rangeByteCount_ = size;
    return true;
  }
  if (preferences_.singleStreamMode) {
    if (start == 0 && count == size) {
      rangeStart_ = 0;
      rangeByteCount_ = size;
      return true;
    }
    constexpr char kNoPart[] = "File part download is not supported by the server";
    setError(kEnginePartDownloadNotPossible, kNoPart, 0, true);
    engineLog().info("%s", kNoPart);
    return false;
  }
  if (count == 0 && start < size) count = size - start;
  // Compared without wrapping: start + count may not fit in 64 bits.
  if (start >= size || count > size - start) {
    constexpr char kOutOfRange[] = "File Part to be downloaded doesn't falls in the range of File size";
    setError(kEngineInvalidInput, kOutOfRange, 0, true);
    engineLog().trace("%s", kOutOfRange);
    return false;
  }
  rangeStart_ = start;
  rangeByteCount_ = count;
  return true;
}

bool DownloadGlobalData::buildMetaHeaders(ResumeHeaders& headers) {
  headers.clear();
  headers["FILE_SIZE"] = formatUInt64(remoteFileSize_);
  headers["SEGMENT_SIZE"] = formatUInt64(preferences_.settings.segmentSize);
  headers["ETAG"] = headerMap_[kETagKey];
  headers["SERVER_PATH"] = preferences_.url;
  headers["DOWNLOAD_START_ADDRESS"] = formatUInt64(rangeStart_);
  headers["NO_Of_BYTES_TO_DOWNLOAD"] = formatUInt64(rangeByteCount_);
  return true;
}

bool DownloadGlobalData::validateResumeHeaders(const ResumeHeaders& headers) {
  auto etag = headerMap_.find(kETagKey);
  if (textOf(headers, "ETAG") != (etag == headerMap_.end() ? std::string() : etag->second) ||
      textOf(headers, "SERVER_PATH") != preferences_.url) {
    engineLog().trace("Either ETAG value or server URL is changed from the last download. Hence download will resume "
                      "from start again");
    return false;
  }
  const std::pair<const char*, const char*> numbers[] = {
      {"FILE_SIZE", "File size has changed. Restarting the download"},
      {"SEGMENT_SIZE", "segment size has changed. Restarting the download"},
      {"NO_Of_BYTES_TO_DOWNLOAD", "NoOfBytesToDownload has changed. Restarting the download"},
      {"DOWNLOAD_START_ADDRESS", "start address of downloading has changed now. Restarting the download"},
  };
  const std::uint64_t expected[] = {remoteFileSize_, preferences_.settings.segmentSize, rangeByteCount_, rangeStart_};
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    if (!sameNumber(headers, numbers[i].first, expected[i])) {
      engineLog().trace("%s", numbers[i].second);
      return false;
    }
  }
  return true;
}

// The resume file of an earlier attempt, checked step by step; the first failing step drops it.
bool DownloadGlobalData::resumeCandidateHolds() {
  if (!resumeFile_->open(resumePath_)) return dropResumeCandidate("failed to init vrmd file in write mode.");
  if (!resumeFile_->isValid())
    return dropResumeCandidate("vrmd file is not valid. And download should begin from beginning.");
  ResumeHeaders headers;
  if (!resumeFile_->readHeaders(headers)) return dropResumeCandidate("Failed to get the headers from the vrmd file.");
  if (!validateResumeHeaders(headers))
    return dropResumeCandidate("Headers are invalid in VRMD file. The download would resume from start now.");
  return true;
}

bool DownloadGlobalData::dropResumeCandidate(const char* warning) {
  engineLog().warn("", "%s", warning);
  resumeFile_->deleteFile();
  return false;
}

bool DownloadGlobalData::prepareFreshFiles() {
  const std::string& folder = preferences_.targetFolder;
  std::uint32_t win32Error = 0;
  auto fail = [&](const std::string& path) {
    DownloadError error = lastError();
    mapFileSystemError(win32Error, &error, path);
    setLastError(error);
    return false;
  };
  if (!folder.empty() && !isDirectory(folder)) {
    if (!createDirectory(folder, win32Error)) {
      engineLog().error("", "failed to create a dir - %s on local disk.", folder.c_str());
      return fail(folder);
    }
    createdFolder_ = true;
  }
  if (fileExists(temporaryPath_)) {
    createdFile_ = false;
  } else if (createFileAt(temporaryPath_, win32Error)) {
    createdFile_ = true;
  } else {
    engineLog().error("", "failed to create a file on local disk at %s.", temporaryPath_.c_str());
    return fail(temporaryPath_);
  }
  if (!resizeFile(temporaryPath_, win32Error, rangeByteCount_)) {
    fail(temporaryPath_);
    std::uint32_t ignored = 0;
    deleteFileAt(temporaryPath_, ignored);
    engineLog().error("", "failed to extend the file size of %s upto %llu.", temporaryPath_.c_str(),
                      static_cast<unsigned long long>(rangeByteCount_));
    return false;
  }
  if (preferences_.resumeEnabled && !preferences_.singleStreamMode) writeFreshResumeFile();
  return true;
}

// Only the ability to resume later depends on this: its failures do not stop the start.
void DownloadGlobalData::writeFreshResumeFile() {
  resumeFile_->deleteFile();
  std::uint32_t win32Error = 0;
  if (!createFileAt(resumePath_, win32Error)) {
    engineLog().error("", "failed to create a file (%s) on local disk.", resumePath_.c_str());
    return;
  }
  if (!resumeFile_->open(resumePath_)) {
    engineLog().error("", "failed to init vrmd file in write mode.");
    return;
  }
  if (!resumeFile_->writeVRMDMetaInfoString()) {
    engineLog().error("", "Failed to write the meta information in the vrmd file");
    return;
  }
  ResumeHeaders headers;
  buildMetaHeaders(headers);
  if (!resumeFile_->writeHeaders(headers, rangeByteCount_ / preferences_.settings.segmentSize))
    engineLog().error("", "Failed to write the vrmd headers in the file");
}

bool DownloadGlobalData::openOutputFile() {
  if (!outputFile_.open(temporaryPath_)) {
    classifyIntoLastError(outputFile_.getError());
    engineLog().error("", "failed to init the file handle for the output file");
    return false;
  }
  status_.clearBytesWritten();
  status_.setState(STOPPED_STATE);
  CriticalSectionHold hold(errorsLock_);
  errorManager_.clearCounters();
  return true;
}
