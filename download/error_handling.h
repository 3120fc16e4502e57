// What the manager thread does about the errors its download recorded (twice a second) and about
// downloader threads that hang (once a second). It acts on the download through DownloadControl,
// which the download's manager implements.
#pragma once

#include "download/download_global_data.h"

#include <cstdint>

class DownloadControl {
 public:
  virtual ~DownloadControl() = default;
  // Pauses the downloader and serializer threads; the download stays paused.
  virtual void pause() = 0;
  // Stops every thread and closes the shared state.
  virtual void terminate() = 0;
  // Deletes what the download created.
  virtual void cleanupAndReset() = 0;
  // Resumes the downloader threads marked active after a back-off wait.
  virtual void resumeActiveThreads() = 0;
  virtual void cancelThreadJob(std::uint32_t thread) = 0;
  // The manager's own state (the progress record has its own).
  virtual void setManagerState(DownloadState state) = 0;
};

class DownloadErrorHandling {
 public:
  DownloadErrorHandling(DownloadGlobalData& data, DownloadControl& control) : data_(data), control_(control) {}

  // Acts on the recorded errors of the lowest type; sets `*stop` when the download ended.
  void handleErrors(bool* stop);

  // Cancels the jobs of busy threads without activity for longer than "download.hungJobSeconds"
  // (55); more than 100 cancellations without a thread showing activity between them record a
  // dead-connections error. Not in single-stream mode.
  void cancelHungJobs();

  // Ends the download with `error` (of `type`): the threads stop, a file that changed on the server
  // is deleted, the state becomes ERROR_STATE and `*stop` is set.
  void endWithFatalError(DownloadError error, DownloadErrorType type, bool* stop);

 private:
  void pauseFor(DownloadErrorType type, const DownloadError& error);
  void waitThenRetry(const DownloadError& error);

  DownloadGlobalData& data_;
  DownloadControl& control_;
  std::uint32_t deadConnections_ = 0;
};
