// The process's log-target registry: target name -> the targets registered under it, in order.
// Loggers reach their targets through it by name alone. It lives until the process ends.
#pragma once

#include "runtime/vosk_logger.h"

#include <cstdarg>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vosk {

class LogTargetBase;

class LogTargetRegistry {
 public:
  static LogTargetRegistry& instance();

  // Starts `target` and registers it under its name; a second registration counts once.
  // False for a null target or when it does not start.
  bool addTarget(LogTargetBase* target);

  // Drops one registration; the last one stops the target. True while registrations remain,
  // then the result of the stop; false for a null target or one not registered under its name.
  bool removeTarget(LogTargetBase* target);

  // Hands one line to every target registered under `name` (null: nobody).
  void dispatchNarrow(const char16_t* name, int level, const LogContext& context, const char* tag1,
                      const char* tag2, const char* format, va_list arguments);
  void dispatchWide(const char16_t* name, int level, const LogContext& context, const char16_t* tag1,
                    const char16_t* tag2, const char16_t* format, va_list arguments);

 private:
  LogTargetRegistry() = default;

  // Hands each target registered under `name` its own copy of `arguments`, under the shared lock.
  template <typename Write>
  void forEachTarget(const char16_t* name, va_list arguments, Write write);

  // Writers share the lock; registering and removing take it alone, so a target is never stopped
  // or deleted while a line is being written to it.
  std::shared_mutex mutex_;
  std::map<std::u16string, std::vector<LogTargetBase*>> targets_;
};

}  // namespace vosk
