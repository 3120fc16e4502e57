#include "download/job_pool.h"

#include "download/engine_log.h"

#include <thread>

JobPoolContainer::JobQueue* JobPoolContainer::queueOf(int queue) {
  return queue == kDownloadQueue || queue == kSerializationQueue ? &queues_[queue] : nullptr;
}

bool JobPoolContainer::add(std::unique_ptr<BaseJob> job, int queue, bool atFront) {
  if (!job) {
    engineLog().error("", atFront ? "JobPoolContainer::enqueueJobAtFront : invalid parameters. "
                                  : "JobPoolContainer::enqueueJob : invalid parameters. ");
    return false;
  }
  JobQueue* target = queueOf(queue);
  if (!target) return true;
  {
    CriticalSectionHold hold(target->lock);
    if (atFront)
      target->jobs.push_front(std::move(job));
    else
      target->jobs.push_back(std::move(job));
  }
  noteChange(*target);
  return true;
}

bool JobPoolContainer::enqueueJob(std::unique_ptr<BaseJob> job, int queue) {
  return add(std::move(job), queue, false);
}

bool JobPoolContainer::enqueueJobAtFront(std::unique_ptr<BaseJob> job, int queue) {
  return add(std::move(job), queue, true);
}

bool JobPoolContainer::popNextJob(std::unique_ptr<BaseJob>& job, int queue) {
  JobQueue* source = queueOf(queue);
  if (!source) return true;
  CriticalSectionHold hold(source->lock);
  if (source->jobs.empty()) return false;
  job = std::move(source->jobs.front());
  source->jobs.pop_front();
  return true;
}

std::size_t JobPoolContainer::jobCount(int queue) {
  JobQueue& counted = queues_[queue == kDownloadQueue ? kDownloadQueue : kSerializationQueue];
  CriticalSectionHold hold(counted.lock);
  return counted.jobs.size();
}

void JobPoolContainer::empty(JobQueue& queue) {
  for (;;) {
    std::unique_ptr<BaseJob> job;
    {
      CriticalSectionHold hold(queue.lock);
      if (queue.jobs.empty()) return;
      job = std::move(queue.jobs.front());
      queue.jobs.pop_front();
    }
  }
}

void JobPoolContainer::clear() {
  empty(queues_[kDownloadQueue]);
  empty(queues_[kSerializationQueue]);
}

void JobPoolContainer::noteChange(JobQueue& queue) {
  {
    std::lock_guard<std::mutex> hold(queue.changeLock);
    ++queue.changeCount;
  }
  queue.changed.notify_all();
}

std::uint64_t JobPoolContainer::changes(int queue) {
  JobQueue* counted = queueOf(queue);
  if (!counted) return 0;
  std::lock_guard<std::mutex> hold(counted->changeLock);
  return counted->changeCount;
}

void JobPoolContainer::waitForChange(int queue, std::uint64_t seen, std::chrono::milliseconds limit) {
  JobQueue* watched = queueOf(queue);
  if (!watched) {
    std::this_thread::sleep_for(limit);
    return;
  }
  std::unique_lock<std::mutex> hold(watched->changeLock);
  watched->changed.wait_for(hold, limit, [&] { return watched->changeCount != seen; });
}

void JobPoolContainer::wakeWaiters(int queue) {
  if (JobQueue* woken = queueOf(queue)) noteChange(*woken);
}
