#include "runtime/plx_log.h"

#include "runtime/file_logger.h"
#include "runtime/logging_service.h"

void plxLog(_PLXLoggingService* service, const char* component, int level, std::uint32_t flags,
            const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  plxLogV(service, component, level, flags, format, arguments);
  va_end(arguments);
}

void plxLogV(_PLXLoggingService* service, const char* component, int level, std::uint32_t,
             const char* format, va_list arguments) {
  try {
    if (service) {
      service->write(component, level, format, arguments);
      return;
    }
    _PLXLoggingService* borrowed = plxGetOrCreateLoggingService(nullptr);
    if (!borrowed) return;
    borrowed->write(component, level, format, arguments);
    plxRelease(borrowed);
  } catch (...) {
    // A log call never fails for its caller.
  }
}

_PLXLoggingService* plxGetLoggingService(const char* name) { return plxLoggingServiceGetOrCreate(name); }

_PLXLoggingService* plxGetOrCreateLoggingService(const char* name) {
  return plxLoggingServiceGetOrCreate(name);
}

_PLXFileLogger* plxCreateFileLogger(const char* fileName, long) {
  try {
    return new _PLXFileLogger(fileName ? fileName : "");
  } catch (...) {
    return nullptr;
  }
}

void plxAddLogger(_PLXLoggingService* service, _PLXFileLogger* fileLogger) {
  if (!fileLogger || fileLogger->typeTag() != _PLXFileLogger::kTypeTag) return;
  try {
    if (service) {
      service->attachFileLogger(fileLogger);
      return;
    }
    _PLXLoggingService* borrowed = plxGetOrCreateLoggingService(nullptr);
    if (!borrowed) return;
    borrowed->attachFileLogger(fileLogger);
    plxRelease(borrowed);
  } catch (...) {
  }
}

void plxMarkServiceUnload(_PLXLoggingService* service) {
  if (service) plxLoggingServiceMarkUnload();
}
