// The download engine's entry points: a library reference, one downloader handle per download, and
// the handle's operations. A caller obtains a reference, creates a handle, calls init and start,
// polls getProgress (and getError) until the state is final, stops the handle and releases the
// reference. No entry point throws.
#pragma once

#include "download/download_events.h"
#include "download/download_records.h"
#include "download/file_download_manager.h"

#include <memory>

// Proof that the library was initialised; it carries nothing the engine reads.
struct LibRef {};

class FileDownloader {
 public:
  FileDownloader() : manager_(FileDownloadManager::create()) {}
  // Stops the download first.
  ~FileDownloader() { stop(); }
  FileDownloader(const FileDownloader&) = delete;
  FileDownloader& operator=(const FileDownloader&) = delete;

  // 0; 30 when the download is not idle or init ran already; -1 when the input is refused.
  int init(const DownloadInput& input);
  // 0 when the download runs; -4 before init; 30 when it is not idle; -1 or -2 when it cannot start.
  int start();
  // 10 before init, with `out` untouched; otherwise 0 and the 16-byte record.
  int getProgress(DownloadProgress* out) const;
  // 0 and the last error.
  int getError(DownloadError* out) const;
  // Ends the download; 0.
  int stop();

  // `callback` gets the download's events with id `eventId` from now on, after those added before
  // it; the caller keeps it alive as long as the handle.
  void addEventCallback(int eventId, DownloadEventCallback* callback);

 private:
  // Shared with the download's threads, which keep it while they run.
  std::shared_ptr<FileDownloadManager> manager_;
};

// Writes the start banner and the engine version to the engine log. 0 with `*ref` set; 30 when
// `*ref` was set already (the banner is written again).
int initializeLibRef(LibRef** ref);

// Writes the end banner. -3 when `*ref` is empty; otherwise frees it, clears it and answers 0.
int releaseLibRef(LibRef** ref);

// A new handle in `*out`: -3 without a library reference, 30 when `*out` is set already, -1 when
// it cannot be made.
int createFileDownloader(LibRef** ref, FileDownloader** out);

// Stops the download of `*handle`, frees the handle and clears `*handle`.
void destroyFileDownloader(FileDownloader** handle);
