#include "download/file_downloader.h"

#include "download/engine_log.h"

#include <new>

namespace {
constexpr char kEngineVersion[] = "10.0.0.1 (BuildVersion: 6.0; BuildDate: Mon Apr 11 2016 08:48:58 )";
}  // namespace

int FileDownloader::init(const DownloadInput& input) {
  try {
    return manager_->init(input);
  } catch (...) {
    return kDownloadFailed;
  }
}

int FileDownloader::start() {
  try {
    return manager_->start();
  } catch (...) {
    return kDownloadFailed;
  }
}

void FileDownloader::addEventCallback(int eventId, DownloadEventCallback* callback) {
  manager_->globalData().addEventCallback(eventId, callback);
}

int FileDownloader::getProgress(DownloadProgress* out) const {
  if (!manager_->initialised()) return kDownloadNotNow;
  if (out) *out = manager_->progress();
  return kDownloadOk;
}

int FileDownloader::getError(DownloadError* out) const {
  try {
    if (out) *out = manager_->lastError();
    return kDownloadOk;
  } catch (...) {
    return kDownloadFailed;
  }
}

int FileDownloader::stop() {
  CriticalSectionHold hold(manager_->lock());
  return manager_->stopDownload();
}

int initializeLibRef(LibRef** ref) {
  if (!ref) return kDownloadInvalidParam;
  engineLog().info("*******************start of Download****************");
  engineLog().info("GDE Version is %s", kEngineVersion);
  if (*ref) {
    engineLog().trace("lib ref already initialized");
    return kDownloadAlreadyDone;
  }
  *ref = new (std::nothrow) LibRef();
  return *ref ? kDownloadOk : kDownloadFailed;
}

int releaseLibRef(LibRef** ref) {
  engineLog().info("*******************End****************\n\n");
  if (!ref || !*ref) return kDownloadInvalidParam;
  delete *ref;
  *ref = nullptr;
  return kDownloadOk;
}

int createFileDownloader(LibRef** ref, FileDownloader** out) {
  if (!ref || !*ref || !out) {
    engineLog().warn("", "createFileDownloader: invalid param");
    return kDownloadInvalidParam;
  }
  if (*out) return kDownloadAlreadyDone;
  try {
    *out = new FileDownloader();
    return kDownloadOk;
  } catch (const std::bad_alloc&) {
  }
  engineLog().warn("", "failed to create file downloader");
  return kDownloadFailed;
}

void destroyFileDownloader(FileDownloader** handle) {
  if (!handle || !*handle) return;
  (*handle)->stop();
  delete *handle;
  *handle = nullptr;
}
