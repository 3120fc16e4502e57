/*
 * Keeps log targets in lists by name and hands each log call to the targets listed under its name.
 * Dispatch holds the lock shared, so threads can log at the same time; changing a list takes it
 * exclusively and so waits for running dispatches to finish. A target is started before it is
 * listed, and stopped once its last registration is dropped.
 */
#include "runtime/log_target_registry.h"

#include "runtime/vosk_log_target.h"

#include <algorithm>
#include <mutex>

namespace vosk {

LogTargetRegistry& LogTargetRegistry::instance() {
  static LogTargetRegistry* registry = new LogTargetRegistry;  // never destroyed: late lines at exit
  return *registry;
}

bool LogTargetRegistry::addTarget(LogTargetBase* target) {
  if (!target || !target->start()) return false;
  {
    // Re-registering is frequent (every updater workflow re-attaches): no need to stop the writers.
    std::shared_lock guard(mutex_);
    // Uses find because operator[] could insert a name, which a shared lock does not permit.
    auto entry = targets_.find(target->name());
    if (entry != targets_.end() &&
        std::find(entry->second.begin(), entry->second.end(), target) != entry->second.end())
      return true;
  }
  std::unique_lock guard(mutex_);
  std::vector<LogTargetBase*>& named = targets_[target->name()];
  // Checked again because another thread may have added the target between the two locks; a second
  // entry would write each line twice.
  if (std::find(named.begin(), named.end(), target) != named.end()) return true;
  target->addRegistration();
  named.push_back(target);
  return true;
}

bool LogTargetRegistry::removeTarget(LogTargetBase* target) {
  if (!target) return false;
  std::unique_lock guard(mutex_);
  auto entry = targets_.find(target->name());
  if (entry == targets_.end()) return true;
  std::vector<LogTargetBase*>& named = entry->second;
  auto position = std::find(named.begin(), named.end(), target);
  if (position == named.end()) return false;
  named.erase(position);
  if (target->dropRegistration() > 0) return true;
  // Runs under the exclusive lock, so no dispatch from this registry is writing to the target
  // while it stops.
  return target->stop();
}

template <typename Write>
void LogTargetRegistry::forEachTarget(const char16_t* name, va_list arguments, Write write) {
  if (!name) return;
  std::shared_lock guard(mutex_);
  auto entry = targets_.find(name);
  if (entry == targets_.end()) return;
  for (LogTargetBase* target : entry->second) {
    // Reading a va_list uses it up, so each target gets its own copy of the untouched original.
    va_list copy;
    va_copy(copy, arguments);
    write(target, &copy);
    va_end(copy);
  }
}

void LogTargetRegistry::dispatchNarrow(const char16_t* name, int level, const LogContext& context,
                                       const char* tag1, const char* tag2, const char* format,
                                       va_list arguments) {
  forEachTarget(name, arguments, [&](LogTargetBase* target, va_list* copy) {
    target->logNarrow(level, context, tag1, tag2, format, copy, 0);
  });
}

void LogTargetRegistry::dispatchWide(const char16_t* name, int level, const LogContext& context,
                                     const char16_t* tag1, const char16_t* tag2, const char16_t* format,
                                     va_list arguments) {
  forEachTarget(name, arguments, [&](LogTargetBase* target, va_list* copy) {
    target->logWide(level, context, tag1, tag2, format, copy, 0);
  });
}

}  // namespace vosk
