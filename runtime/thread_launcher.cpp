#include "runtime/thread_launcher.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace {

struct StartBlock {
  ThreadFunction function;
  void* argument;
};

std::atomic<ThreadToken> gLastToken{0};

// The new thread's entry: runs the function, then frees the block it was handed.
void threadStartRoutine(StartBlock* block) {
  std::unique_ptr<StartBlock> owned(block);
  owned->function(owned->argument);
}

}  // namespace

ThreadToken startThread(ThreadFunction function, void* argument) {
  if (!function) return 0;
  auto block = std::make_unique<StartBlock>(StartBlock{function, argument});
  try {
    std::thread thread(threadStartRoutine, block.get());
    block.release();  // the thread owns it now
    thread.detach();
  } catch (const std::system_error&) {
    return 0;
  }
  std::this_thread::yield();
  return ++gLastToken;
}
