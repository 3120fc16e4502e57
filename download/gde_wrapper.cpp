#include "download/gde_wrapper.h"

#include "download/download_preferences.h"
#include "download/file_downloader.h"
#include "platform/files/file_paths.h"
#include "platform/files/settings.h"
#include "runtime/plx_log.h"

#include <chrono>
#include <cstdarg>
#include <memory>
#include <thread>

namespace {

constexpr char kComponent[] = "GDEWrapper";
constexpr char kUserAgent[] = "Zarvo JQ 1.0";

// A line of the adaptor on the process's default logging service.
__attribute__((format(printf, 2, 3))) void gdeLog(int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  plxLogV(nullptr, kComponent, level, 0, format, arguments);
  va_end(arguments);
}

struct ReleaseLibRef {
  void operator()(LibRef* ref) const { releaseLibRef(&ref); }
};
struct DestroyDownloader {
  void operator()(FileDownloader* downloader) const { destroyFileDownloader(&downloader); }
};

// Where the engine puts the finished file: the folder and the file name as it resolves them.
std::string targetPathOf(const DownloadInput& input) {
  DownloadPreferences preferences;
  if (!preferences.initFromInput(input)) return {};
  return preferences.targetFolder + preferences.targetFileName;
}

bool regularFileAt(const std::string& path) {
  std::optional<std::uint32_t> attributes = platform::pathAttributes(path);
  return attributes && !(*attributes & platform::kAttributeDirectory);
}

int engineErrorCode(const FileDownloader& downloader) {
  DownloadError error;
  downloader.getError(&error);
  return error.code;
}

std::chrono::milliseconds adaptorPollInterval() {
  return std::chrono::milliseconds(platform::settingInteger("download.adaptorPollMs", 2000));
}

}  // namespace

int GDEWrapper::download(const ClientDownloadRecord* record) {
  if (!record) {
    gdeLog(kPlxLogDebug, "No data for download engine");
    return kGdeNoRecord;
  }
  LibRef* ref = nullptr;
  int initialized = initializeLibRef(&ref);
  std::unique_ptr<LibRef, ReleaseLibRef> library(ref);
  if (initialized != kDownloadOk || !ref) {
    gdeLog(kPlxLogDebug, "Failure initializing download engine");
    return kGdeNoEngine;
  }
  FileDownloader* created = nullptr;
  int creation = createFileDownloader(&ref, &created);
  std::unique_ptr<FileDownloader, DestroyDownloader> downloader(created);
  if (creation != kDownloadOk || !created) {
    gdeLog(kPlxLogDebug, "Failure creating file downloader");
    return kGdeNoHandle;
  }
  DownloadInput input;
  fillDownloadInput(record, input);
  return runDownload(*downloader, input);
}

void GDEWrapper::fillDownloadInput(const ClientDownloadRecord* record, DownloadInput& input) {
  if (!record) return;
  input.serverfullpath = record->url;
  input.targetDirectory = record->folder;
  input.targetFileName = record->fileName;
  input.resumeEnabled = false;
  input.bypassProxyAutoDetect = false;
  input.userAgent = kUserAgent;
  input.settings.proxyUserName = record->proxyUser;
  input.settings.proxyPassword = record->proxyPassword;
  input.settings.singleStream = true;
}

int GDEWrapper::runDownload(FileDownloader& downloader, const DownloadInput& input) {
  if (downloader.init(input) != kDownloadOk) {
    gdeLog(kPlxLogDebug, "Failed to initiate the file downloader with error : %d", engineErrorCode(downloader));
    return kGdeNotStarted;
  }
  if (downloader.start() != kDownloadOk) {
    gdeLog(kPlxLogDebug, "Failed to start the file download with error : %d", engineErrorCode(downloader));
    return kGdeNotStarted;
  }
  const std::string target = targetPathOf(input);
  const std::chrono::milliseconds interval = adaptorPollInterval();
  DownloadProgress progress;
  for (;;) {
    std::this_thread::sleep_for(interval);
    downloader.getProgress(&progress);
    if (std::optional<int> result = endOfPoll(progress.state, target)) return *result;
  }
}

std::optional<int> GDEWrapper::endOfPoll(std::int32_t state, const std::string& targetPath) {
  switch (state) {
    case SUSPENDED_STATE:
    case RENAME_ERROR_STATE:
    case ERROR_STATE:
      gdeLog(kPlxLogDebug, "Download failed with error : %d", state);
      return kGdeDownloadFailed;
    case STOPPED_STATE:
      // The engine passes through the idle state on its way to the completed or failed state.
      gdeLog(kPlxLogDebug, "Download stopped");
      return std::nullopt;
    case RUNNING_STATE:
      return std::nullopt;
    case COMPLETE_STATE:
      if (!regularFileAt(targetPath)) {
        gdeLog(kPlxLogError, "Download completed but no file is at %s", targetPath.c_str());
        return kGdeDownloadFailed;
      }
      gdeLog(kPlxLogInfo, "Download successfully completed");
      return kGdeDownloaded;
    default:
      gdeLog(kPlxLogDebug, "Unhandled error during download : %d", state);
      return std::nullopt;
  }
}
