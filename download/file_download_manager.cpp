#include "download/file_download_manager.h"

#include "download/engine_log.h"

int FileDownloadManager::init(const DownloadInput& input) {
  CriticalSectionHold hold(lock_);
  if (state_ != STOPPED_STATE || initialised_) {
    engineLog().trace("FileDownloadManager::init : already initialized");
    return kDownloadAlreadyDone;
  }
  if (!data_.init(input)) return kDownloadFailed;
  initialised_ = true;
  setState(STOPPED_STATE);
  engineLog().info("The file to be downloaded is %s", urlForLog(input.serverfullpath).c_str());
  engineLog().info("Going to download the file at %s/%s", input.targetDirectory.c_str(),
                   input.targetFileName.c_str());
  return kDownloadOk;
}

int FileDownloadManager::start() {
  CriticalSectionHold hold(lock_);
  if (!initialised_) {
    data_.setError(kEngineInvalidInput, "download yet not initialized", 0, true);
    return kDownloadNotInitialised;
  }
  if (state_ != STOPPED_STATE && state_ != COMPLETE_STATE) {
    data_.setError(kEngineInvalidInput, "download is in running state. Should be paused before any preference can be set",
                   0, true);
    return kDownloadAlreadyDone;
  }
  data_.setError(kEngineHttpError, "download start is not available in this build", 0, false);
  engineLog().error("", "failed to init the global file data for downloading");
  return kDownloadFailed;
}

int FileDownloadManager::stopDownload() {
  if (!initialised_) return kDownloadOk;
  setState(STOPPED_STATE);
  initialised_ = false;
  return kDownloadOk;
}

void FileDownloadManager::setState(DownloadState state) {
  state_ = state;
  data_.status().setState(state);
}
