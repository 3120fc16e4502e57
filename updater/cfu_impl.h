// The check-for-update workflow behind Zarvo_JQ_GetLatestJQApplication: a worker thread waits for the
// updater semaphore, runs the local check of the installed client (the full update for mode 6), calls
// the caller's callback once and releases the semaphore.
#pragma once

#include "updater/install_event.h"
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
  int sanitizeClient(const std::string& path);
  void finishUnderSemaphore(int status);

  // The full update (full_update.cpp): the status the callback gets.
  int runThreadedUpdate();
  // The gates, the service's decision and the package's download for an installed client.
  int performUpdateCall(bool& serviceFlag, const std::string& clientPath);
  // The latest client's download for a machine without one: no gates, no history.
  int downloadClientApplication();
  // How installing a package ended: the update's status and its "postSelfUpdate" event.
  struct InstallOutcome {
    int result = UpdaterStatus_Success;
    const char* status = kEventStatusSucceeded;
    const char* cause = kEventCauseNone;
    std::int32_t systemError = 0;
  };
  // A failed step: its status and cause, with the thread's last error as the failing call left it.
  static InstallOutcome failedInstall(int result, const char* cause);
  // The checksum test, unpack and move of a downloaded package, its event, and the package deleted.
  int installPackage(const std::string& packagePath, bool& serviceFlag);
  InstallOutcome unpackAndMove(const std::string& packagePath, bool& serviceFlag);
  UpdaterRequest requestView() const;
  std::string packagePath() const;

  const std::optional<WorkRecord> work_;
  const WorkerLauncher launcher_;
  std::string packageChecksum_;  // the service's checksum of the package downloaded in this run
  mutable std::mutex pathsMutex_;
  std::string downloadPath_;
  std::string installPath_;
};
