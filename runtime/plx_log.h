// The shared log call of every component, and the process's logging services.
#pragma once

#include <cstdarg>
#include <cstdint>

struct _PLXLoggingService;

// Levels of the log call: 1 and 2 error, 3 warning, 5 debug, 4 and anything else information.
enum PlxLogLevel : int {
  kPlxLogError = 2,
  kPlxLogWarning = 3,
  kPlxLogInfo = 4,
  kPlxLogDebug = 5,
};

// Writes one line through `service`, or the process's default service when it is null.
// `component` names the writer in the line; `flags` is accepted and unused. At most 2047 bytes.
void plxLog(_PLXLoggingService* service, const char* component, int level, std::uint32_t flags,
            const char* format, ...) __attribute__((format(printf, 5, 6)));
void plxLogV(_PLXLoggingService* service, const char* component, int level, std::uint32_t flags,
             const char* format, va_list arguments) __attribute__((format(printf, 5, 0)));

struct _PLXFileLogger;

// The service registered under `name` (null: the default service), created when missing. The caller
// owns one reference and drops it with plxRelease. Null only when the creation fails.
_PLXLoggingService* plxGetLoggingService(const char* name);
_PLXLoggingService* plxGetOrCreateLoggingService(const char* name);

// A new file logger (reference count 1) for `fileName`; `sizeLimit` is accepted and unused.
_PLXFileLogger* plxCreateFileLogger(const char* fileName, long sizeLimit);

// Attaches the file logger to `service`, or to the default service when that is null.
void plxAddLogger(_PLXLoggingService* service, _PLXFileLogger* fileLogger);

// Called just before a program releases its last logging-service reference at shutdown.
void plxMarkServiceUnload(_PLXLoggingService* service);
