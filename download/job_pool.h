// The two job queues of a download: queue 0 holds download jobs for the downloader threads, queue 1
// serialization jobs for the file-serializer thread. A queued job is owned by its queue, a taken
// job by the thread that took it. Each queue has its own lock.
#pragma once

#include "download/base_job.h"
#include "download/critical_section.h"

#include <cstddef>
#include <deque>
#include <memory>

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

 private:
  struct JobQueue {
    CriticalSection lock;
    std::deque<std::unique_ptr<BaseJob>> jobs;
  };

  JobQueue* queueOf(int queue);
  bool add(std::unique_ptr<BaseJob> job, int queue, bool atFront);
  static void empty(JobQueue& queue);

  JobQueue queues_[2];
};
