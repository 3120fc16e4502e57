// The manager of one download, owned by its handle and, while they run, by its own threads. It takes
// the caller's input into the download's shared state, lays the requested bytes out in segments
// with a download job each (one job for a single stream, or the jobs the resume file leaves),
// starts the file-serializer thread, the downloader threads and its own manager thread, and from
// there reports progress, acts on errors, cancels hung jobs, steps the thread-count policy and
// completes the download by giving the temporary file its name.
//
// The caller's operations (init, start, stop) take the manager's lock; the manager thread does not.
// A stop ends the manager thread before it takes the threads and the shared state down. A thread
// that does not end within its limit is left running and keeps the manager alive: a manager thread
// then finishes the stop itself, and init answers 30 until every such thread has ended. While the
// download runs, its progress record shows RUNNING_STATE until the final state is known.
#pragma once

#include "download/critical_section.h"
#include "download/download_global_data.h"
#include "download/download_records.h"
#include "download/error_handling.h"
#include "download/manager_timings.h"
#include "download/thread_count_policy.h"
#include "download/transfer_limits.h"
#include "download/worker_thread.h"
#include "download/worker_thread_pool.h"
#include "platform/sync/manual_reset_event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class FileDownloadManager : public DownloadControl, public std::enable_shared_from_this<FileDownloadManager> {
 public:
  static std::shared_ptr<FileDownloadManager> create();
  ~FileDownloadManager() override;
  FileDownloadManager(const FileDownloadManager&) = delete;
  FileDownloadManager& operator=(const FileDownloadManager&) = delete;

  // 0; 30 when not idle, initialised already, or while threads of the last download still end;
  // -1 when the input is refused or the HTTP session cannot be opened (see the last error).
  int init(const DownloadInput& input);

  // 0 when the manager thread runs; -4 before init; 30 while a download is under way; -1 when the
  // start sequence fails, or the job creation's -2.
  int start();

  // Ends the download and makes the manager idle and uninitialised; the caller holds the lock. 0.
  int stopDownload();

  // What the manager thread's error handling asks of the download.
  void pause() override;
  void terminate() override;
  void cleanupAndReset() override;
  void resumeActiveThreads() override;
  void cancelThreadJob(std::uint32_t thread) override;
  void setManagerState(DownloadState state) override;

  bool hasETagChanged();
  bool fetchETAGValueFromServer(std::string& etag);

  // The jobs of a fresh download, of a single stream, and of a resumed one; 0 or -2. Called by start.
  int createJobs();
  int createSingleStreamJob();
  int createJobsFromDisk();

  // The policy the manager thread makes when it starts (the thread-count controller unless set),
  // stepped once a second in multi-stream mode; an empty factory leaves the threads activated at the
  // start as they are. Set before start.
  void setThreadCountPolicyFactory(ThreadCountPolicyFactory factory) { policyFactory_ = std::move(factory); }

  CriticalSection& lock() { return lock_; }
  bool initialised() const { return initialised_; }
  DownloadProgress progress() const { return data_.progress(); }
  DownloadError lastError() const { return data_.lastError(); }
  DownloadGlobalData& globalData() { return data_; }

 private:
  FileDownloadManager();

  int createJobsOrFallBack();
  int failJobCreation(int result);
  int startThreads();
  bool reserveSegments(std::uint64_t count);
  bool createSegmentJob(std::uint32_t index, std::uint64_t size, const char* failureLine, int& result);
  bool resumeSegment(std::uint32_t index, std::uint64_t size, const char* failureLine, std::uint32_t& jobs,
                     int& result);
  std::uint64_t segmentStart(std::uint64_t index) const;

  bool runThisThread();
  bool closeManagerThread();
  bool handOverStop();
  void leaveManagerThread();
  bool stillEnding();
  void finishStop();
  void takeDown(bool publishStates);
  void drainSerializer();

  void threadProc();
  void tick(int t, ThreadCountPolicy* policy);
  void activateFirstThreads();
  void complete();
  void postProgress();
  void postThreadStatistics();
  void adjustThreadCount(ThreadCountPolicy& policy);
  void checkTransferLimits();
  void setState(DownloadState state);

  const ManagerTimings timings_;
  CriticalSection lock_;  // init, start and stop
  std::atomic<bool> initialised_{false};
  std::atomic<DownloadState> state_{STOPPED_STATE};
  DownloadGlobalData data_;
  WorkerThreadPool pool_{data_};
  std::unique_ptr<WorkerThread> serializer_;
  DownloadErrorHandling errorHandling_{data_, *this};
  TransferLimits limits_{data_.clock()};
  ThreadCountPolicyFactory policyFactory_;
  std::uint32_t controllerSteps_ = 0;
  std::atomic<bool> stopFlag_{false};  // the manager thread ends at its next tick
  std::atomic<std::int64_t> startMicroseconds_{0};
  StrayThreadCount strayThreads_{0};

  std::thread managerThread_;
  platform::ManualResetEvent managerEnded_;
  std::mutex handOverLock_;     // the two flags below
  bool managerFinished_ = false;  // the manager thread's loop has ended
  bool stopHandedOver_ = false;   // the manager thread finishes the stop, which did not wait for it
};
