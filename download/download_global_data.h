// The state that one download's manager, jobs and threads share: the preferences, the HTTP session,
// the output and resume files, the segment pool, the error manager with the errors the threads
// record, the progress and last error, the event callbacks and the per-thread activity. It also
// does the work before the first byte moves (the start: probes, resume decision, folder and files),
// the final rename and the clean-up.
//
// Locks: the recorded errors and the error manager's counters under the errors lock, the callbacks
// under the events lock (a callback runs with it held); the progress and the last error have the
// status record's lock; the activity records, the received-bytes total and the count of segments
// still to download are atomic. The files and the pool lock themselves.
#pragma once

#include "download/critical_section.h"
#include "download/download_clock.h"
#include "download/download_error_manager.h"
#include "download/download_events.h"
#include "download/download_file.h"
#include "download/download_preferences.h"
#include "download/download_status.h"
#include "download/error_record.h"
#include "download/http_session.h"
#include "download/job_pool.h"
#include "download/segment_pool.h"
#include "download/thread_activity.h"
#include "download/vrmd_file_manager.h"
#include "platform/sync/manual_reset_event.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class HttpDownloader;

using HeaderMap = std::map<std::string, std::string>;

class DownloadGlobalData : public JobPoolContainer {
 public:
  explicit DownloadGlobalData(DownloadClock& clock = systemDownloadClock());
  ~DownloadGlobalData();
  DownloadGlobalData(const DownloadGlobalData&) = delete;
  DownloadGlobalData& operator=(const DownloadGlobalData&) = delete;

  // Takes the input into fresh preferences and opens the HTTP session; what an earlier download of
  // this object learnt about its file (size, ETag, modes) is forgotten.
  bool init(const DownloadInput& input);

  // The start: probes, the part of the file, the resume decision, the folder, the temporary file and
  // the resume file, the output file open. False with the last error set.
  bool initializeFileDownload();
  bool fetchRemoteFileInfo();
  bool validatePartRange();
  bool validateResumeHeaders(const ResumeHeaders& headers);
  bool buildMetaHeaders(ResumeHeaders& headers);

  // Gives the finished file its name (the target file name when `name` is empty).
  bool renameToTarget(const std::string& name);
  // Deletes what the download created: its folder, or its temporary file and the resume file.
  void cleanupOutput();
  // Closes the files, drains both job queues and clears the segment pool; not initialised any more.
  // True.
  bool close();

  // Callbacks are called in the order they were added; the caller keeps them alive.
  void addEventCallback(int eventId, DownloadEventCallback* callback);
  int postEvent(int eventId, const void* data, int size);

  // Errors the threads record, taken by processErrors: the lowest type first.
  void recordError(const DownloadErrorRecord& record);
  void clearErrors(DownloadErrorType type);
  ErrorAction processErrors(DownloadError* out, DownloadErrorType* type);
  // Classifies `record` with the download's error manager into the last error.
  ErrorAction classifyIntoLastError(const DownloadErrorRecord& record);

  void setError(std::int32_t code, const std::string& message, std::uint32_t systemError, bool recoverable);
  void setLastError(const DownloadError& error);
  DownloadError lastError() const { return status_.lastError(); }
  DownloadProgress progress() const { return status_.progress(); }
  DownloadStatus& status() { return status_; }
  void resetProgressIfSingleStream();
  // A single stream whose written segment was rejected must start again from its first byte.
  void noteStreamSegmentRejected() { streamSegmentRejected_ = true; }
  bool streamSegmentRejected() const { return streamSegmentRejected_; }
  // A single stream starts (again) once every segment of its earlier attempt is written: no
  // rejection stands and the progress counts from 0.
  void beginStreamAttempt();

  // Activity records for `count` downloader threads, made before any of them runs.
  void createThreadActivity(std::uint32_t count);
  std::uint32_t threadActivityCount() const { return activityCount_; }
  const ThreadActivity& threadActivity(std::uint32_t thread) const { return activity_[thread]; }
  // `count` bytes of a segment handed over by `thread`; data arrived, so the intermittent error
  // counters start again (unless the caller asked for one stream).
  void addReceivedBytes(std::uint32_t thread, std::uint32_t count);
  void noteJobStart(std::uint32_t thread);
  void noteThreadActivity(std::uint32_t thread);
  void noteJobEnd(std::uint32_t thread);
  // Every byte the download's jobs read from the network.
  void addToBytesReceived(std::uint64_t count) { bytesReceived_ += count; }
  std::uint64_t bytesReceived() const { return bytesReceived_; }

  // Ends a back-off wait of the error handling; a new init clears it.
  void requestStop() { stop_.set(); }
  platform::ManualResetEvent& stopEvent() { return stop_; }

  bool initialised() const { return initialised_; }
  DownloadClock& clock() { return clock_; }
  DownloadPreferences& preferences() { return preferences_; }
  const DownloadPreferences& preferences() const { return preferences_; }
  DownloadFile& outputFile() { return outputFile_; }
  VRMDFileManager& resumeFile() { return *resumeFile_; }
  SegmentPool& segmentPool() { return segmentPool_; }
  const HttpSession& session() const { return session_; }
  const HeaderMap& headerMap() const { return headerMap_; }
  // The single stream learns the ETag only when its response arrives.
  void setHeader(const std::string& name, const std::string& value) { headerMap_[name] = value; }
  std::uint64_t remoteFileSize() const { return remoteFileSize_; }
  std::uint64_t rangeStart() const { return rangeStart_; }
  std::uint64_t rangeByteCount() const { return rangeByteCount_; }
  bool clientSingleStream() const { return clientSingleStream_; }
  std::atomic<std::uint32_t>& segmentsToDownload() { return segmentsToDownload_; }
  const std::string& temporaryPath() const { return temporaryPath_; }
  const std::string& resumePath() const { return resumePath_; }

 private:
  void forgetEarlierDownload();
  bool decideSingleStream(HttpDownloader& downloader);
  bool giveUpRemoteFileInfo(HttpDownloader& downloader);
  bool resumeCandidateHolds();
  bool dropResumeCandidate(const char* warning);
  bool prepareFreshFiles();
  void writeFreshResumeFile();
  bool openOutputFile();
  ThreadActivity* activityOf(std::uint32_t thread);

  DownloadClock& clock_;
  DownloadPreferences preferences_;
  std::map<int, std::vector<DownloadEventCallback*>> callbacks_;
  DownloadFile outputFile_;
  std::atomic<bool> initialised_{false};
  bool createdFolder_ = false;
  bool createdFile_ = false;
  bool remoteInfoFetched_ = false;
  HttpSession session_;
  DownloadErrorManager errorManager_;
  DownloadStatus status_;
  std::map<DownloadErrorType, std::list<DownloadErrorRecord>> recordedErrors_;
  std::unique_ptr<VRMDFileManager> resumeFile_;  // made again for each download: it keeps its path
  SegmentPool segmentPool_;
  CriticalSection errorsLock_;
  CriticalSection eventsLock_;
  std::uint64_t remoteFileSize_ = 0;
  std::uint64_t rangeStart_ = 0;
  std::uint64_t rangeByteCount_ = 0;
  bool clientSingleStream_ = false;
  std::atomic<std::uint32_t> segmentsToDownload_{0};
  HeaderMap headerMap_;
  std::unique_ptr<ThreadActivity[]> activity_;
  std::uint32_t activityCount_ = 0;
  std::atomic<std::uint64_t> bytesReceived_{0};
  std::atomic<bool> streamSegmentRejected_{false};
  std::string temporaryPath_;
  std::string resumePath_;
  platform::ManualResetEvent stop_;
};
