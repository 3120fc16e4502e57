// The service client's way into the download engine: one whole download of a client package, on the
// caller's thread, from the library reference to the destroyed handle. The download runs as one
// stream without a resume file; the adaptor polls it until it ends.
#pragma once

#include "download/download_records.h"

#include <cstdint>
#include <optional>
#include <string>

class FileDownloader;

// What the service client asks for.
struct ClientDownloadRecord {
  std::string url;
  std::string folder;    // the target folder
  std::string fileName;  // empty: the URL's last path element
  std::string proxyUser;
  std::string proxyPassword;  // given to a proxy that asks; never logged
};

// Results of GDEWrapper::download.
inline constexpr int kGdeDownloaded = 0;
inline constexpr int kGdeNoHandle = -1;      // the downloader handle could not be made
inline constexpr int kGdeNotStarted = -2;    // the engine refused init or start
inline constexpr int kGdeNoRecord = -3;
inline constexpr int kGdeNoEngine = -4;      // the library reference could not be had
inline constexpr int kGdeDownloadFailed = -999;  // paused, failed, not renamed, or no file at the end

class GDEWrapper {
 public:
  // 0 only when the download completed and its file is at the target path; else a result above.
  static int download(const ClientDownloadRecord* record);

  // The record's URL, folder, file name and proxy credentials, one stream, no resume, no
  // proxy-detection bypass, the user agent "Zarvo JQ 1.0". Nothing without a record.
  static void fillDownloadInput(const ClientDownloadRecord* record, DownloadInput& input);

  // Init, start and the poll until an end state, a look every "download.adaptorPollMs" (2000).
  static int runDownload(FileDownloader& downloader, const DownloadInput& input);

  // What a look at the download that finds `state` ends with: a result, or nothing to look again.
  // A completed download whose file is not at `targetPath` has failed.
  static std::optional<int> endOfPoll(std::int32_t state, const std::string& targetPath);
};
