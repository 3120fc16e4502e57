// The two job queues of a download: queue 0 holds download jobs for the downloader threads, queue 1
// serialization jobs for the file-serializer thread. A queued job is owned by its queue, a taken
// job by the thread that took it. Each queue has its own lock, and counts its changes (every job
// queued, every wake-up) so that an idle thread can wait for the next one.
#pragma once

#include "download/base_job.h"
#include "download/critical_section.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

inline constexpr int kDownloadQueue = 0;
inline constexpr int kSerializationQueue = 1;

class JobPoolContainer {
 public:
  JobPoolContainer() = default;
  virtual ~JobPoolContainer() { clear(); }
  JobPoolContainer(const JobPoolContainer&) = delete;
  JobPoolContainer& operator=(const JobPoolContainer&) = delete;

  // False for a missing job. A queue number other than 0 or 1 queues nothing and answers true.
  bool enqueueJob(std::unique_ptr<BaseJob> job, int queue);
  bool enqueueJobAtFront(std::unique_ptr<BaseJob> job, int queue);
  // The first job of `queue` into `job`; false when the queue is empty. Any other queue number
  // answers true with no job.
  bool popNextJob(std::unique_ptr<BaseJob>& job, int queue);
  // Jobs in queue 0 for 0, in queue 1 for any other value.
  std::size_t jobCount(int queue);
  // Deletes every queued job, queue 0 first; each is deleted outside its queue's lock.
  void clear();

  // The changes of `queue` so far (0 for any other queue number).
  std::uint64_t changes(int queue);
  // Returns once `queue` changed after `seen` (a value of changes) or when `limit` has passed.
  void waitForChange(int queue, std::uint64_t seen, std::chrono::milliseconds limit);
  // A change of `queue` without a job: its waiting threads look at their state again.
  void wakeWaiters(int queue);

 private:
  struct JobQueue {
    CriticalSection lock;
    std::deque<std::unique_ptr<BaseJob>> jobs;
    std::mutex changeLock;  // changeCount
    std::condition_variable changed;
    std::uint64_t changeCount = 0;
  };

  JobQueue* queueOf(int queue);
  bool add(std::unique_ptr<BaseJob> job, int queue, bool atFront);
  static void empty(JobQueue& queue);
  static void noteChange(JobQueue& queue);

  JobQueue queues_[2];
};
