// Logging services: each owns one named logger and one file log target, set up when the first
// file logger is attached. Services are registered by name in a process-wide registry.
#pragma once

#include "runtime/plx_object.h"
#include "runtime/vosk_log_target.h"
#include "runtime/vosk_logger.h"

#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _PLXFileLogger;

// The name of the process's default service.
inline constexpr char kPlxDefaultServiceName[] = "Qw3RtNm8";

struct _PLXLoggingService final : _PLXService {
  static constexpr std::uint32_t kTypeTag = plxTypeTag('L', 'o', 'g', ' ');

  explicit _PLXLoggingService(std::string name) : name_(std::move(name)) {}

  std::uint32_t typeTag() const override { return kTypeTag; }
  // The last release leaves the registry under its lock, so no look-up can revive the service.
  int release() override;

  const std::string& name() const { return name_; }

  // One line; nothing before a file logger was attached. At most 2047 bytes of the message.
  void write(const char* component, int level, const char* format, va_list arguments);

  // Points the service's target at the logger's file (creating target and logger the first time).
  void attachFileLogger(_PLXFileLogger* fileLogger);

 private:
  ~_PLXLoggingService() override;

  const std::string name_;
  std::mutex writeMutex_;  // the module text is set and used by one line at a time
  std::unique_ptr<vosk::LogTargetDefault> target_;
  std::unique_ptr<vosk::Logger> logger_;
  std::vector<_PLXFileLogger*> fileLoggers_;
};

// Registry look-up; the caller owns one reference. Null only when the creation fails.
_PLXLoggingService* plxLoggingServiceGetOrCreate(const char* name);

// Sets the unload mark once a registry exists.
void plxLoggingServiceMarkUnload();
