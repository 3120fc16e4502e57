#include "download/file_download_manager.h"

#include "download/controller_policy.h"
#include "download/download_job.h"
#include "download/download_segment.h"
#include "download/engine_log.h"
#include "download/etag_check.h"
#include "runtime/wide_path.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>

namespace {

constexpr int kTicksPerCycle = 100;

std::int64_t microsecondsSince1970() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The payload of EVENT_THREAD_DATA.
struct ThreadData {
  std::uint32_t index;
  std::uint32_t state;
  std::uint64_t bytesReceived;
};
static_assert(sizeof(ThreadData) == 16, "thread data events carry 16 bytes");

}  // namespace

std::shared_ptr<FileDownloadManager> FileDownloadManager::create() {
  return std::shared_ptr<FileDownloadManager>(new FileDownloadManager());
}

FileDownloadManager::FileDownloadManager()
    : timings_(managerTimings()),
      policyFactory_([](DownloadGlobalData& data) { return std::make_unique<ControllerPolicy>(data); }) {}

// The last owner is the handle after its stop, or a thread that was left running: a manager thread
// that ends here cannot join itself.
FileDownloadManager::~FileDownloadManager() {
  if (!managerThread_.joinable()) return;
  if (managerThread_.get_id() == std::this_thread::get_id())
    managerThread_.detach();
  else
    managerThread_.join();
}

int FileDownloadManager::init(const DownloadInput& input) {
  CriticalSectionHold hold(lock_);
  if (state_ != STOPPED_STATE || initialised_) {
    engineLog().trace("FileDownloadManager::init : already initialized");
    return kDownloadAlreadyDone;
  }
  if (stillEnding()) {
    engineLog().trace("FileDownloadManager::init : threads of the last download are still ending");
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
    data_.setError(kEngineInvalidInput,
                   "download is in running state. Should be paused before any preference can be set", 0, true);
    return kDownloadAlreadyDone;
  }
  if (!data_.initializeFileDownload()) {
    engineLog().error("", "failed to init the global file data for downloading");
    return kDownloadFailed;
  }
  stopFlag_ = false;
  int created = createJobsOrFallBack();
  if (created != 0) return failJobCreation(created);
  return startThreads();
}

// A resume whose jobs cannot be made starts afresh: its queued jobs go before the fresh creation
// frees their segments, and the progress they counted goes with them.
int FileDownloadManager::createJobsOrFallBack() {
  DownloadPreferences& preferences = data_.preferences();
  if (preferences.freshDownload) return createJobs();
  if (createJobsFromDisk() == 0) return 0;
  if (!data_.resumeFile().reset()) engineLog().trace("Failed to reset the vrmd file");
  data_.clear();
  data_.status().clearBytesWritten();
  int created = createJobs();
  if (created == 0) preferences.freshDownload = true;
  return created;
}

int FileDownloadManager::failJobCreation(int result) {
  DownloadError error = data_.lastError();
  error.code = kEngineJobCreationFailed;
  error.message = "Failed to create the download jobs for the current file. Some unknown error.";
  error.systemError = 0;
  error.action = ACTION_FATAL;
  data_.setLastError(error);
  stopDownload();
  return result;
}

int FileDownloadManager::startThreads() {
  serializer_ = std::make_unique<WorkerThread>(workerTimings());
  std::shared_ptr<StrayThreadCount> strays(shared_from_this(), &strayThreads_);
  serializer_->keepAliveWhileLeftRunning(strays);
  pool_.keepAliveWhileLeftRunning(strays);
  if (!serializer_->init(kSerializationQueue, &data_)) {
    engineLog().error("", "failed to init file serializer thread");
    stopDownload();
    return kDownloadFailed;
  }
  if (!serializer_->run()) {
    stopDownload();
    return kDownloadFailed;
  }
  serializer_->resume();
  engineLog().trace("file serializer thread id is %d", static_cast<int>(serializer_->threadIndex()));

  DownloadPreferences& preferences = data_.preferences();
  std::uint32_t threads = std::min<std::uint32_t>(preferences.settings.threadCount, data_.segmentsToDownload());
  preferences.settings.threadCount = threads;
  data_.createThreadActivity(threads);
  engineLog().trace("Number of downloader threads are %d", static_cast<int>(threads));
  data_.postEvent(EVENT_STARTED, nullptr, 0);
  if (!pool_.createWorkers(threads)) {
    engineLog().trace("failed to init thread pool");
    stopDownload();
    return kDownloadFailed;
  }
  if (managerThread_.joinable()) {
    engineLog().trace("FileDownloadManager::runThisThread thread is already running. Closing it first");
    closeManagerThread();
  }
  setState(RUNNING_STATE);
  startMicroseconds_ = microsecondsSince1970();
  if (!runThisThread()) {
    engineLog().error("", "FileDownloadManager::runThisThread: failed to create a new thread. Fatal Error");
    stopDownload();
    return kDownloadFailed;
  }
  return kDownloadOk;
}

std::uint64_t FileDownloadManager::segmentStart(std::uint64_t index) const {
  return data_.rangeStart() + index * data_.preferences().settings.segmentSize;
}

// Segment `index` of `size` bytes with a job from its first byte. False (with `failureLine` logged)
// when the segment cannot be made; a job that cannot be made frees it and sets `result` to -2.
bool FileDownloadManager::createSegmentJob(std::uint32_t index, std::uint64_t size, const char* failureLine,
                                           int& result) {
  DownloadSegment* segment = nullptr;
  if (!data_.segmentPool().createAndGetSegmentFromPool(index, &segment)) {
    engineLog().error("", "%s", failureLine);
    return false;
  }
  segment->setRange(segmentStart(index), static_cast<std::uint32_t>(size), static_cast<std::int32_t>(index));
  if (!createAndAddDownloadingJob(data_, segment, index, 0, false)) {
    data_.segmentPool().freeSegmentInPool(index);
    result = kDownloadJobsFailed;
  }
  return true;
}

bool FileDownloadManager::reserveSegments(std::uint64_t count) {
  if (count < std::numeric_limits<std::uint32_t>::max() && data_.segmentPool().reset(static_cast<std::uint32_t>(count)))
    return true;
  engineLog().error("", "no segment pool of %llu segments can be made", static_cast<unsigned long long>(count));
  return false;
}

int FileDownloadManager::createJobs() {
  const std::uint64_t bytes = data_.rangeByteCount();
  if (bytes == 0 || data_.preferences().singleStreamMode) return createSingleStreamJob();
  const std::uint32_t size = data_.preferences().settings.segmentSize;
  engineLog().trace("Segment Size for current session is %d", static_cast<int>(size));
  const std::uint64_t n = bytes / size;
  if (!reserveSegments(n + 1)) return kDownloadJobsFailed;
  int result = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    if (!createSegmentJob(i, size, "failed to create a new segment", result)) return kDownloadJobsFailed;
  std::uint32_t segments = static_cast<std::uint32_t>(n);
  if (n * size != bytes) {
    if (!createSegmentJob(segments, bytes - n * size, "failed to create the last segment", result))
      return kDownloadJobsFailed;
    ++segments;
  }
  engineLog().trace("number of segments created %d", static_cast<int>(segments));
  data_.segmentsToDownload() = segments;
  return result;
}

int FileDownloadManager::createSingleStreamJob() {
  DownloadSegment* segment = nullptr;
  if (!data_.segmentPool().reset(1) || !data_.segmentPool().createAndGetSegmentFromPool(0, &segment))
    return kDownloadJobsFailed;
  if (!createAndAddDownloadingJob(data_, segment, 0, 0, false)) {
    data_.segmentPool().freeSegmentInPool(0);
    return kDownloadJobsFailed;
  }
  engineLog().trace("number of segments created %d", 1);
  data_.segmentsToDownload() = 1;
  return 0;
}

int FileDownloadManager::createJobsFromDisk() {
  const std::uint64_t bytes = data_.rangeByteCount();
  const std::uint32_t size = data_.preferences().settings.segmentSize;
  const std::uint64_t n = bytes / size;
  if (!reserveSegments(n + 1)) return kDownloadJobsFailed;
  engineLog().trace("num of jobs to be created is %d", static_cast<int>(n));
  std::uint32_t jobs = 0;
  int result = 0;
  for (std::uint32_t i = 0; i < n; ++i)
    if (!resumeSegment(i, size, "failed to create a new segment", jobs, result)) return kDownloadJobsFailed;
  if (n * size != bytes &&
      !resumeSegment(static_cast<std::uint32_t>(n), bytes - n * size, "failed to create the last segment", jobs, result))
    return kDownloadJobsFailed;
  postProgress();
  engineLog().trace("number of jobs created when resuming from disk  are %d", static_cast<int>(jobs));
  data_.segmentsToDownload() = jobs;
  return result;
}

// Segment `index` of `size` bytes as the resume file has it: complete (counted as progress, no job),
// or with a job from the bytes already written, which are read back into its buffer. False when the
// segment cannot be made or its bytes cannot be read back; a job that cannot be made frees the
// segment and sets `result` to -2.
bool FileDownloadManager::resumeSegment(std::uint32_t index, std::uint64_t size, const char* failureLine,
                                        std::uint32_t& jobs, int& result) {
  DownloadSegment* segment = nullptr;
  if (!data_.segmentPool().createAndGetSegmentFromPool(index, &segment)) {
    engineLog().error("", "%s", failureLine);
    return false;
  }
  const std::uint32_t segmentSize = data_.preferences().settings.segmentSize;
  segment->setRange(segmentStart(index), static_cast<std::uint32_t>(size), static_cast<std::int32_t>(index));
  std::uint32_t written = 0;
  if (!data_.resumeFile().readSegmentBytes(index, segmentSize, written)) written = 0;
  if (written == size || written == segmentSize) {
    engineLog().trace("already downloaded bytes for segment %d is %d", static_cast<int>(index), static_cast<int>(written));
    data_.status().addBytesWritten(size);
    data_.segmentPool().freeSegmentInPool(index);
    return true;
  }
  if (written > 0) {
    engineLog().trace("partially downloaded bytes for segment %d is %d", static_cast<int>(index),
                      static_cast<int>(written));
    segment->resumedBytes += written;
    if (!segment->allocateBuffer(segment->size)) return false;
    if (!data_.outputFile().readSegment(std::uint64_t{index} * segmentSize, segment->buffer.get(), written)) {
      engineLog().error("", "failed to read the %u downloaded bytes of segment %u back from the output file", written,
                        index);
      return false;
    }
  }
  if (createAndAddDownloadingJob(data_, segment, index, written, false)) {
    ++jobs;
  } else {
    data_.segmentPool().freeSegmentInPool(index);
    result = kDownloadJobsFailed;
  }
  return true;
}

int FileDownloadManager::stopDownload() {
  if (!initialised_) return kDownloadOk;
  stopFlag_ = true;
  data_.requestStop();
  bool joined = closeManagerThread();
  initialised_ = false;
  if (joined) finishStop();
  return kDownloadOk;
}

// The rest of a stop once the manager thread has ended.
void FileDownloadManager::finishStop() {
  DownloadState now = state_;
  if (now != COMPLETE_STATE && now != STOPPED_STATE && now != STOPPING_STATE && now != RENAME_ERROR_STATE) {
    engineLog().trace("download is not complete and hence stopping the download now");
    takeDown(true);
  }
  pool_.clear();
  serializer_.reset();
  setState(STOPPED_STATE);
}

void FileDownloadManager::pause() {
  if (!initialised_) return;
  if (state_ != RUNNING_STATE) {
    engineLog().trace("DLE is not running. so, cannot pause it now");
    return;
  }
  setState(PAUSE_REQUESTED_STATE);
  pool_.pauseAll();
  if (serializer_) serializer_->pause();
  setState(SUSPENDED_STATE);
  data_.resetProgressIfSingleStream();
}

void FileDownloadManager::terminate() {
  if (initialised_) takeDown(false);
}

// Stops every thread and closes the shared state. Only a stop shows the passing states in the
// progress record: a caller polling it must not take them for the end of a download that has yet to
// reach its final state.
void FileDownloadManager::takeDown(bool publishStates) {
  auto passTo = [&](DownloadState state) {
    if (publishStates)
      setState(state);
    else
      state_ = state;
  };
  passTo(STOPPING_STATE);
  pool_.clear();
  drainSerializer();
  if (serializer_) {
    if (!serializer_->requestStop()) engineLog().trace("Failed to terminate the file serializer thread.");
    engineLog().trace("waiting to terminate file serializer job");
    serializer_->stopAndWait();
  }
  if (strayThreads_ > 0)
    engineLog().info("%d threads of the download are still running: its shared state stays until they end",
                     strayThreads_.load());
  else
    data_.close();
  passTo(STOPPED_STATE);
}

// The segments downloaded before the stop are written, and recorded in the resume file, unless the
// serializer is paused or the writes take longer than the limit.
void FileDownloadManager::drainSerializer() {
  if (!serializer_ || serializer_->state() != RUNNING_STATE) return;
  auto deadline = std::chrono::steady_clock::now() + timings_.drainLimit;
  while (data_.jobCount(kSerializationQueue) > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      engineLog().info("%u downloaded segments are not written: the serializer did not write them within %lld ms",
                       static_cast<unsigned>(data_.jobCount(kSerializationQueue)),
                       static_cast<long long>(timings_.drainLimit.count()));
      return;
    }
    std::this_thread::sleep_for(timings_.tick);
  }
}

// Runs on the manager thread only (the fatal end), which a stop waits for: it takes no lock against
// the caller and has no manager thread to wait for.
void FileDownloadManager::cleanupAndReset() {
  data_.cleanupOutput();
  state_ = STOPPED_STATE;
}

void FileDownloadManager::resumeActiveThreads() { pool_.resumeActive(); }

void FileDownloadManager::cancelThreadJob(std::uint32_t thread) { pool_.cancelThreadJob(thread); }

void FileDownloadManager::setManagerState(DownloadState state) { state_ = state; }

bool FileDownloadManager::hasETagChanged() { return ::hasETagChanged(data_); }

bool FileDownloadManager::fetchETAGValueFromServer(std::string& etag) { return ::fetchETAGValueFromServer(data_, etag); }

void FileDownloadManager::setState(DownloadState state) {
  state_ = state;
  data_.status().setState(state);
}

bool FileDownloadManager::runThisThread() {
  managerEnded_.reset();
  {
    std::lock_guard hold(handOverLock_);
    managerFinished_ = false;
    stopHandedOver_ = false;
  }
  try {
    managerThread_ = std::thread([self = shared_from_this()] {
      self->threadProc();
      self->leaveManagerThread();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Waits at most the join limit for the manager thread; true when it ended (or there was none). A
// thread that is still busy (a pause, a HEAD request) is left to finish the stop itself.
bool FileDownloadManager::closeManagerThread() {
  if (!managerThread_.joinable()) return true;
  if (managerEnded_.waitFor(timings_.joinLimit) || !handOverStop()) {
    managerThread_.join();
    return true;
  }
  engineLog().info("the manager thread did not end within %lld ms: it is left to finish the stop itself",
                   static_cast<long long>(timings_.joinLimit.count()));
  managerThread_.detach();
  return false;
}

// False when the thread ended meanwhile.
bool FileDownloadManager::handOverStop() {
  std::lock_guard hold(handOverLock_);
  if (managerFinished_) return false;
  stopHandedOver_ = true;
  return true;
}

void FileDownloadManager::leaveManagerThread() {
  bool finish = false;
  {
    std::lock_guard hold(handOverLock_);
    managerFinished_ = true;
    finish = stopHandedOver_;
  }
  managerEnded_.set();
  if (!finish) return;
  finishStop();
  std::lock_guard hold(handOverLock_);
  stopHandedOver_ = false;
}

bool FileDownloadManager::stillEnding() {
  std::lock_guard hold(handOverLock_);
  return stopHandedOver_ || strayThreads_ > 0;
}

void FileDownloadManager::threadProc() {
  std::unique_ptr<ThreadCountPolicy> policy = policyFactory_ ? policyFactory_(data_) : nullptr;
  activateFirstThreads();
  limits_.start(data_.bytesReceived());
  controllerSteps_ = 0;
  for (int t = 0;;) {
    DownloadState now = state_;
    if (now == STOPPED_STATE || now == STOPPING_STATE || stopFlag_) return;
    std::this_thread::sleep_for(timings_.tick);
    t = (t + 1) % kTicksPerCycle;
    tick(t, policy.get());
  }
}

void FileDownloadManager::activateFirstThreads() {
  const DownloadPreferences& preferences = data_.preferences();
  if (!preferences.adaptiveThreadCount) {
    pool_.activateAll();
    return;
  }
  for (std::uint32_t i = 0; i < preferences.settings.threadCount; i += 2) pool_.activateNextThread();
}

// One tick of the cycle: progress five times a second, error handling twice, the hang check, the
// transfer limits, the statistics and the thread-count step once.
void FileDownloadManager::tick(int t, ThreadCountPolicy* policy) {
  if (t % 20 == 0 && initialised_) postProgress();
  if (t == 10) postThreadStatistics();
  if (stopFlag_) return;  // a stop came while a callback held the thread
  if (state_ == PAUSE_REQUESTED_STATE) setState(SUSPENDED_STATE);
  if (state_ == SUSPENDED_STATE) {
    std::this_thread::sleep_for(timings_.pausedSleep);
    return;
  }
  if (data_.segmentsToDownload() == 0) {
    complete();
    return;
  }
  if (t % 50 == 0) {
    bool stop = false;
    errorHandling_.handleErrors(&stop);
    if (stop) stopFlag_ = true;
  }
  if (t == 20 && !stopFlag_) {
    errorHandling_.cancelHungJobs();
    checkTransferLimits();
  }
  if (t == 50 && !stopFlag_ && policy && !data_.preferences().singleStreamMode) adjustThreadCount(*policy);
}

void FileDownloadManager::complete() {
  double elapsed = static_cast<double>(microsecondsSince1970() - startMicroseconds_) / 1000.0;
  if (initialised_) postProgress();
  postThreadStatistics();
  if (!data_.resumeFile().deleteFile())
    engineLog().trace("[WARN]: Failed to delete the vrmd file. May be due to some unclosed handle.");
  stopFlag_ = true;
  takeDown(false);
  const DownloadPreferences& preferences = data_.preferences();
  if (!data_.renameToTarget("")) {
    engineLog().error("", "An error has occurred while renaming the temporary named downloaded file.");
    DownloadError error = data_.lastError();
    data_.status().setState(RENAME_ERROR_STATE);
    data_.postEvent(EVENT_ERROR, &error, sizeof error);
    state_ = RENAME_ERROR_STATE;
    if (initialised_) postProgress();
    return;
  }
  std::u16string path = vosk::wideOf(preferences.targetFolder + preferences.targetFileName);
  data_.postEvent(EVENT_FINAL_PATH, path.data(), static_cast<int>(path.size() * sizeof(char16_t)));
  data_.status().setState(COMPLETE_STATE);
  state_ = COMPLETE_STATE;
  engineLog().info("File download complete: %s size: %llu Bytes, Time Taken:%lf milliseconds ",
                   urlForLog(preferences.url).c_str(), static_cast<unsigned long long>(data_.progress().bytesWritten),
                   elapsed);
  if (initialised_) postProgress();
}

void FileDownloadManager::postProgress() {
  DownloadProgress progress = data_.progress();
  data_.postEvent(EVENT_PROGRESS, &progress, sizeof progress);
}

void FileDownloadManager::postThreadStatistics() {
  const std::uint32_t counts[] = {static_cast<std::uint32_t>(data_.jobCount(kSerializationQueue)), pool_.activeCount(),
                                  static_cast<std::uint32_t>(data_.jobCount(kDownloadQueue))};
  data_.postEvent(EVENT_QUEUE_COUNTS, counts, sizeof counts);
  for (std::uint32_t thread = 0; thread < data_.threadActivityCount(); ++thread) {
    ThreadData record{thread, static_cast<std::uint32_t>(pool_.threadState(thread)),
                      data_.threadActivity(thread).bytesReceived.load()};
    data_.postEvent(EVENT_THREAD_DATA, &record, sizeof record);
  }
}

void FileDownloadManager::adjustThreadCount(ThreadCountPolicy& policy) {
  const std::uint32_t active = pool_.activeCount();
  ++controllerSteps_;
  policy.sample();
  policy.report();
  const DownloadPreferences& preferences = data_.preferences();
  if (!preferences.adaptiveThreadCount || controllerSteps_ <= active / 4 + 4) return;
  bool decided = false;
  ThreadCountDecision decision = policy.decide(decided);
  if (!decided) return;
  controllerSteps_ = 0;
  if (decision == ADD_A_THREAD) {
    if (active >= preferences.settings.threadCount) {
      policy.hold();
      return;
    }
    engineLog().info("incrementing the thread. now the active thread count is %d", static_cast<int>(active + 1));
    pool_.activateNextThread();
  } else if (decision == REMOVE_A_THREAD) {
    if (active <= 1) {
      policy.hold();
      return;
    }
    engineLog().info("decrementing the thread count. now the active thread count is %d", static_cast<int>(active - 1));
    pool_.deactivateThread();
  }
}

// A single stream that passed its deadline or stays below the lowest speed ends with an error.
void FileDownloadManager::checkTransferLimits() {
  if (!data_.preferences().singleStreamMode) return;
  std::optional<DownloadError> error = limits_.check(data_.bytesReceived());
  if (!error) return;
  engineLog().info("%s", error->message.c_str());
  bool stop = false;
  errorHandling_.endWithFatalError(*error, http_timeout_error, &stop);
  if (stop) stopFlag_ = true;
}
