#include "runtime/default_log_file.h"

#include "platform/files/folders.h"
#include "runtime/file_logger.h"
#include "runtime/logging_service.h"
#include "runtime/plx_log.h"

namespace {
constexpr long kFileLoggerSizeLimit = 102400000;
}

DefaultLogFile::DefaultLogFile() {
  std::optional<std::string> temp = platform::tempFolder();
  if (!temp) return;
  _PLXFileLogger* fileLogger = plxCreateFileLogger((*temp + "/zarvojq.log").c_str(), kFileLoggerSizeLimit);
  if (!fileLogger) return;
  service_ = plxGetLoggingService(nullptr);
  plxAddLogger(service_, fileLogger);
  plxRelease(fileLogger);
}

DefaultLogFile::~DefaultLogFile() {
  if (!service_) return;
  plxMarkServiceUnload(service_);
  plxRelease(service_);
}
