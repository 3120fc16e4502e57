// The process's default log file: "<temp folder>/zarvojq.log" attached to the default logging service.
// A holder keeps a reference to that service for as long as it lives.
#pragma once

struct _PLXLoggingService;

class DefaultLogFile {
 public:
  DefaultLogFile();   // creates the file logger, takes the default service, attaches the logger
  ~DefaultLogFile();  // marks the service for unload and releases it
  DefaultLogFile(const DefaultLogFile&) = delete;
  DefaultLogFile& operator=(const DefaultLogFile&) = delete;

  // The kept service; null when the file logger could not be made (the default service then serves).
  _PLXLoggingService* service() const { return service_; }

 private:
  _PLXLoggingService* service_ = nullptr;
};
