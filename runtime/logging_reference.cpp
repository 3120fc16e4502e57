#include "runtime/logging_reference.h"

#include "runtime/logging_service.h"
#include "runtime/plx_log.h"

void LoggingReference::set(_PLXLoggingService* service) {
  if (service) plxRetain(service);
  _PLXLoggingService* previous;
  {
    std::lock_guard guard(lock_);
    previous = service_;
    service_ = service;
  }
  if (previous) plxRelease(previous);
}

void LoggingReference::log(const char* component, int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  logV(component, level, format, arguments);
  va_end(arguments);
}

void LoggingReference::logV(const char* component, int level, const char* format, va_list arguments) {
  _PLXLoggingService* service;
  {
    std::lock_guard guard(lock_);
    service = service_;
    if (service) plxRetain(service);
  }
  plxLogV(service, component, level, 0, format, arguments);
  if (service) plxRelease(service);
}
