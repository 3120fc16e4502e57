// A component's own logging-service reference. It holds one reference to the service it names, so a
// component never writes through a service that has gone, whichever workflow object set it.
#pragma once

#include <cstdarg>
#include <mutex>

struct _PLXLoggingService;

class LoggingReference {
 public:
  constexpr LoggingReference() = default;
  LoggingReference(const LoggingReference&) = delete;
  LoggingReference& operator=(const LoggingReference&) = delete;
  // Process-wide instances keep their reference to the end: detached workers may still log then.
  ~LoggingReference() = default;

  // Points the reference at `service` (null: the default service); the previous one is released.
  void set(_PLXLoggingService* service);

  // Writes one line through the referenced service, as plxLog does.
  void log(const char* component, int level, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void logV(const char* component, int level, const char* format, va_list arguments)
      __attribute__((format(printf, 4, 0)));

 private:
  std::mutex lock_;
  _PLXLoggingService* service_ = nullptr;
};
