#include "platform/sync/thread_id.h"

#include <pthread.h>
#include <unistd.h>

namespace platform {
namespace {

// 0 until the thread first asks. A forked child's only thread starts as a copy of the forking
// thread, cache included, so the child forgets it.
thread_local std::uint64_t tThreadId = 0;

void forgetThreadIdInChild() { tThreadId = 0; }

}  // namespace

std::uint64_t currentThreadId() {
  if (tThreadId != 0) return tThreadId;
  static const bool forgetsInChild = pthread_atfork(nullptr, nullptr, forgetThreadIdInChild) == 0;
  auto id = static_cast<std::uint64_t>(gettid());
  if (forgetsInChild) tThreadId = id;  // without the handler a cached id could outlive a fork
  return id;
}

}  // namespace platform
