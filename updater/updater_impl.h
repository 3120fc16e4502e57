// The base of every updater workflow: the updater log, the cross-process updater semaphore and the
// client paths that all workflows share.
#pragma once

#include "runtime/default_log_file.h"
#include "updater/semaphore_wait.h"

#include <memory>
#include <string>

namespace platform {
class NamedSemaphore;
}

namespace ZarvoJQUpdaterImplNS {

class ZarvoJQUpdaterImpl {
 public:
  virtual ~ZarvoJQUpdaterImpl();
  ZarvoJQUpdaterImpl(const ZarvoJQUpdaterImpl&) = delete;
  ZarvoJQUpdaterImpl& operator=(const ZarvoJQUpdaterImpl&) = delete;

  virtual void setDownloadPath(const char* path) = 0;
  virtual void setInstallPath(const char* path) = 0;
  virtual int performWF() = 0;

  std::string getMakerFolder() const;
  std::string getClientFolder(bool fromModule) const;
  std::string getClientInstallPath(bool fromModule) const;
  std::string getClientLauncherInstallPath() const;
  std::string getClientDownloadPath() const;

 protected:
  ZarvoJQUpdaterImpl();

  // The updater log's service; null when the file logger could not be made.
  _PLXLoggingService* loggingService() const { return logger_.service(); }

  // Waits for the updater semaphore by the running program's rule, logging under `component`.
  void acquireSemaphore(const char* component);
  // Gives the count back once, whatever the workflow's outcome.
  void releaseSemaphore(const char* component);

 private:
  std::unique_ptr<platform::NamedSemaphore> semaphore_;  // null: workflows run unserialised
  DefaultLogFile logger_;
  SemaphoreWaitRule waitRule_;
};

}  // namespace ZarvoJQUpdaterImplNS
