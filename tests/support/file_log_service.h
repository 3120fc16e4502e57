// A named logging service whose lines go to a file of the test.
#pragma once

#include "runtime/file_logger.h"
#include "runtime/logging_service.h"
#include "runtime/plx_log.h"

#include <string>

namespace zjqtest {

// The service registered under `name`, writing to `path`; the caller owns one reference (plxRelease).
// Null when it cannot be had.
inline _PLXLoggingService* fileLogService(const char* name, const std::string& path) {
  _PLXLoggingService* service = plxGetOrCreateLoggingService(name);
  if (!service) return nullptr;
  _PLXFileLogger* fileLogger = plxCreateFileLogger(path.c_str(), 102400000);
  plxAddLogger(service, fileLogger);
  plxRelease(fileLogger);
  return service;
}

}  // namespace zjqtest
