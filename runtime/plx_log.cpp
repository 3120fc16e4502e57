#include "runtime/plx_log.h"

#include <cstdio>

// Placeholder until the logging services land: lines go to standard error.
void plxLog(_PLXLoggingService* service, const char* component, int level, std::uint32_t flags,
            const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  plxLogV(service, component, level, flags, format, arguments);
  va_end(arguments);
}

void plxLogV(_PLXLoggingService*, const char* component, int level, std::uint32_t, const char* format,
             va_list arguments) {
  char message[2048] = {};
  std::vsnprintf(message, sizeof message, format, arguments);
  std::fprintf(stderr, "[%d] %s | %s\n", level, component ? component : "", message);
}

_PLXLoggingService* plxGetLoggingService(const char*) { return nullptr; }
_PLXLoggingService* plxGetOrCreateLoggingService(const char*) { return nullptr; }
_PLXFileLogger* plxCreateFileLogger(const char*, long) { return nullptr; }
void plxAddLogger(_PLXLoggingService*, _PLXFileLogger*) {}
void plxMarkServiceUnload(_PLXLoggingService*) {}
