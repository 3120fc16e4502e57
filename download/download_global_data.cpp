#include "download/download_global_data.h"

#include "download/engine_files.h"
#include "download/engine_log.h"
#include "platform/base/win_error.h"

DownloadGlobalData::DownloadGlobalData(DownloadClock& clock)
    : clock_(clock), errorManager_(clock), resumeFile_(std::make_unique<VRMDFileManager>()) {}

DownloadGlobalData::~DownloadGlobalData() {
  clear();  // the queued jobs before the session and the segments they use
  session_.close();
}

bool DownloadGlobalData::init(const DownloadInput& input) {
  forgetEarlierDownload();
  if (!preferences_.initFromInput(input)) {
    setError(kEngineInvalidInput, "Input parameter structure contains invalid values as preference", 0, true);
    engineLog().warn("", "failed to init the pref of GDE");
    return false;
  }
  DownloadError error;
  bool opened = session_.open(&preferences_, &error);
  if (error.code != 0) setError(error.code, error.message, error.systemError, error.recoverable);
  if (!opened) {
    engineLog().warn("", "failed to init the http session");
    return false;
  }
  initialised_ = true;
  return true;
}

// A handle may run one download after another: nothing of the earlier one may carry over.
void DownloadGlobalData::forgetEarlierDownload() {
  close();
  resumeFile_ = std::make_unique<VRMDFileManager>();
  preferences_ = DownloadPreferences();
  remoteInfoFetched_ = false;
  remoteFileSize_ = 0;
  rangeStart_ = 0;
  rangeByteCount_ = 0;
  clientSingleStream_ = false;
  headerMap_.clear();
  activity_.reset();
  activityCount_ = 0;
  bytesReceived_ = 0;
  streamSegmentRejected_ = false;
  segmentsToDownload_ = 0;
  createdFolder_ = false;
  createdFile_ = false;
  stop_.reset();
}

bool DownloadGlobalData::renameToTarget(const std::string& name) {
  const std::string& folder = preferences_.targetFolder;
  bool complete = progress().state == COMPLETE_STATE;
  std::string source = folder + (complete ? preferences_.targetFileName : preferences_.temporaryFileName);
  std::string target = folder + (name.empty() ? preferences_.targetFileName : name);
  if (fileExists(target)) {
    DownloadError error = lastError();
    error.code = kEngineTargetExists;
    error.message = "Failed to rename the file as there is already another file with that name present";
    error.systemError = 0;
    error.recoverable = true;
    error.action = ACTION_PAUSE;
    setLastError(error);
    return false;
  }
  int errnoValue = 0;
  if (renameFile(target, source, errnoValue)) return true;
  DownloadError error = lastError();
  mapFileSystemError(platform::lastError(), &error, source);
  setLastError(error);
  return false;
}

void DownloadGlobalData::cleanupOutput() {
  std::uint32_t error = 0;
  if (createdFolder_) {
    if (!deleteDirectoryTree(preferences_.targetFolder, error))
      engineLog().error("", "failed to clean up the created output directory - %s", preferences_.targetFolder.c_str());
    return;
  }
  engineLog().trace("cleaning the output file");
  if (createdFile_ && !deleteFileAt(temporaryPath_, error))
    engineLog().error("", "failed to delete the output file - %s", temporaryPath_.c_str());
  if (!resumeFile_->deleteFile()) engineLog().warn("", "[WARN] failed to delete the vrmd file");
}

bool DownloadGlobalData::close() {
  outputFile_.close();
  resumeFile_->close();
  clear();
  segmentPool_.clear();
  initialised_ = false;
  return true;
}

void DownloadGlobalData::addEventCallback(int eventId, DownloadEventCallback* callback) {
  CriticalSectionHold hold(eventsLock_);
  callbacks_[eventId].push_back(callback);
}

int DownloadGlobalData::postEvent(int eventId, const void* data, int size) {
  CriticalSectionHold hold(eventsLock_);
  auto registered = callbacks_.find(eventId);
  if (registered == callbacks_.end()) return 0;
  int result = 0;
  for (DownloadEventCallback* callback : registered->second) {
    result = callback->notify(eventId, data, size);
    if (result == kEventStopDelivery) break;
  }
  return result;
}

void DownloadGlobalData::recordError(const DownloadErrorRecord& record) {
  CriticalSectionHold hold(errorsLock_);
  recordedErrors_[record.type].push_back(record);
}

void DownloadGlobalData::clearErrors(DownloadErrorType type) {
  CriticalSectionHold hold(errorsLock_);
  recordedErrors_.erase(type);
}

ErrorAction DownloadGlobalData::processErrors(DownloadError* out, DownloadErrorType* type) {
  CriticalSectionHold hold(errorsLock_);
  if (recordedErrors_.empty()) return ACTION_NONE;
  auto lowest = recordedErrors_.begin();
  ErrorAction action = ACTION_NONE;
  for (const DownloadErrorRecord& record : lowest->second) {
    action = errorManager_.classifyError(record);
    errorManager_.copyLastError(out);
    if (action != ACTION_NONE && type) *type = lowest->first;
    if (action == ACTION_PAUSE || action == ACTION_FATAL) break;
  }
  recordedErrors_.erase(lowest);
  return action;
}

ErrorAction DownloadGlobalData::classifyIntoLastError(const DownloadErrorRecord& record) {
  CriticalSectionHold hold(errorsLock_);
  ErrorAction action = errorManager_.classifyError(record);
  setLastError(errorManager_.lastError());
  return action;
}

void DownloadGlobalData::setError(std::int32_t code, const std::string& message, std::uint32_t systemError,
                                  bool recoverable) {
  status_.setError(code, message, systemError, recoverable);
}

void DownloadGlobalData::setLastError(const DownloadError& error) { status_.setLastError(error); }

void DownloadGlobalData::resetProgressIfSingleStream() {
  if (preferences_.singleStreamMode) status_.clearBytesWritten();
}

void DownloadGlobalData::beginStreamAttempt() {
  streamSegmentRejected_ = false;
  status_.clearBytesWritten();
}

void DownloadGlobalData::createThreadActivity(std::uint32_t count) {
  activity_ = std::make_unique<ThreadActivity[]>(count);
  activityCount_ = count;
}

ThreadActivity* DownloadGlobalData::activityOf(std::uint32_t thread) {
  return thread < activityCount_ ? &activity_[thread] : nullptr;
}

void DownloadGlobalData::addReceivedBytes(std::uint32_t thread, std::uint32_t count) {
  if (ThreadActivity* activity = activityOf(thread)) activity->bytesReceived += count;
  if (clientSingleStream_) return;
  CriticalSectionHold hold(errorsLock_);
  errorManager_.resetIntermittentCounters();
}

void DownloadGlobalData::noteJobStart(std::uint32_t thread) {
  if (ThreadActivity* activity = activityOf(thread)) {
    activity->jobStart = clock_.secondsSince1970();
    activity->lastActivity = 0;
    activity->busy = true;
  }
}

void DownloadGlobalData::noteThreadActivity(std::uint32_t thread) {
  if (ThreadActivity* activity = activityOf(thread)) activity->lastActivity = clock_.secondsSince1970();
}

void DownloadGlobalData::noteJobEnd(std::uint32_t thread) {
  if (ThreadActivity* activity = activityOf(thread)) {
    activity->jobEnd = clock_.secondsSince1970();
    activity->busy = false;
  }
}
