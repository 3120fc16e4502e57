// The check-for-update workflow behind Zarvo_JQ_GetLatestJQApplication: a worker thread waits for the
// updater semaphore, runs the local check of the installed client (the full update for mode 6), calls
// the caller's callback once and releases the semaphore.
#pragma once

#include "updater/updater_impl.h"
#include "zarvojq/updater.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class ZarvoJQUpdaterCFUImpl : public ZarvoJQUpdaterImplNS::ZarvoJQUpdaterImpl,
                              public std::enable_shared_from_this<ZarvoJQUpdaterCFUImpl> {
 public:
  // Runs `job` on a new detached thread; false when the thread cannot be started.
  using WorkerLauncher = std::function<bool(std::function<void()> job)>;
  static bool launchDetachedThread(std::function<void()> job);

  // Copies `request` deeply. The object must be owned by a shared pointer before performWF.
  ZarvoJQUpdaterCFUImpl(const UpdaterRequest* request, UpdaterCallback callback,
                        WorkerLauncher launcher = launchDetachedThread);
  ~ZarvoJQUpdaterCFUImpl() override;

  void setDownloadPath(const char* path) override;
  void setInstallPath(const char* path) override;

  // Starts the worker and answers 258; 256 when it cannot be started, 257 without a request.
  // The worker shares ownership of the object until it has released the semaphore.
  int performWF() override;

  std::string downloadPath() const;
  std::string installPath() const;

 private:
  struct WorkRecord {
    std::int32_t mode = 0;
    std::optional<std::string> callerName;
    std::optional<std::string> callerVersion;
    std::optional<std::string> downloadPath;
    std::optional<std::string> clientPath;
    std::optional<std::string> reserved;
    UpdaterCallback callback = nullptr;
  };

  static std::optional<WorkRecord> copyRequest(const UpdaterRequest* request, UpdaterCallback callback);
  void pointComponentLogsHere() const;

  void cfuWorkerEntry();
  int runLocalSanitisation();
  int runThreadedUpdate();
  int sanitizeClient(const std::string& path);
  void finishUnderSemaphore(int status);

  const std::optional<WorkRecord> work_;
  const WorkerLauncher launcher_;
  mutable std::mutex pathsMutex_;
  std::string downloadPath_;
  std::string installPath_;
};
