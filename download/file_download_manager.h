// The manager of one download, owned by its handle: it takes the caller's input into the download's
// shared state (preferences and HTTP session), which keeps the progress and last error the handle
// hands out. Its transfer (jobs and threads) is not part of this build: a start that passes its
// checks fails.
#pragma once

#include "download/critical_section.h"
#include "download/download_global_data.h"
#include "download/download_records.h"

#include <atomic>

class FileDownloadManager {
 public:
  // 0; 30 when not idle or initialised already; -1 when the input is refused or the HTTP session
  // cannot be opened (see the last error).
  int init(const DownloadInput& input);

  // -4 before init, 30 while a download is under way, else the start's result.
  int start();

  // Ends the download and makes the manager idle and uninitialised; the caller holds the lock. 0.
  int stopDownload();

  CriticalSection& lock() { return lock_; }
  bool initialised() const { return initialised_; }
  DownloadProgress progress() const { return data_.progress(); }
  DownloadError lastError() const { return data_.lastError(); }

 private:
  void setState(DownloadState state);

  CriticalSection lock_;  // init, start and stop
  std::atomic<bool> initialised_{false};
  std::atomic<DownloadState> state_{STOPPED_STATE};
  DownloadGlobalData data_;
};
