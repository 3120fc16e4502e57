// The two invocation workflows behind Zarvo_JQ_InvokeApplication and Zarvo_JQ_InvokeApplication_KDR.
// Each object lives inside one call; the caller's request must stay valid until the call returns.
// Neither waits for the started process: status 0 means it was created.
#pragma once

#include <optional>
#include <string>

#include "platform/files/file_access.h"
#include "updater/client_launch.h"
#include "updater/updater_impl.h"
#include "zarvojq/updater.h"

// What both invocation workflows share: the caller's request, the two stored paths, the run under
// the updater semaphore and the plain start of the client.
class ZarvoJQUpdaterInvocationImpl : public ZarvoJQUpdaterImplNS::ZarvoJQUpdaterImpl {
 public:
  ~ZarvoJQUpdaterInvocationImpl() override;
  void setDownloadPath(const char* path) override;
  void setInstallPath(const char* path) override;

  // Takes the updater semaphore, runs the workflow, gives the semaphore back; the workflow's status.
  int performWF() final;

 protected:
  ZarvoJQUpdaterInvocationImpl(const InvocationRequest* request, const char* component);
  const InvocationRequest* request() const { return request_; }

  // The workflow between the semaphore's wait and its release.
  virtual int runWorkflow() = 0;

  // Starts `command` in `folder` with this process's account and environment: 0, or 265.
  int startClient(const ZarvoJQClientLaunch::CommandLine& command, const std::string& folder) const;

 private:
  const InvocationRequest* request_;
  const char* component_;
  std::string downloadPath_;
  std::string installPath_;
};

// Writes the client's input file and starts the client (or, for types 6 and 8, its launcher).
class ZarvoJQUpdaterICImpl : public ZarvoJQUpdaterInvocationImpl {
 public:
  explicit ZarvoJQUpdaterICImpl(const InvocationRequest* request);

  // Type 4 never starts anything; types 11 and 12 only when the next launch time is due.
  bool shouldInvokeClient(int type);
  // True when no next launch time is stored, it cannot be read, or it has been reached.
  bool isNextLaunchDue();
  // Stores now + `waitSeconds` (decimal text) as the next launch time.
  void SaveJQInvokerNextLaunchTimestamp(const char* waitSeconds);

  int invokeClient(const std::string& xmlPath, const std::string& xmlPath2, const char* callerName, int type,
                   bool fromModule);
  // Starts the launcher in the account of the first application's running process, or with
  // `useShell` in the account of a shell process; once the input file was written for an account,
  // only in that account.
  bool launchAsUser(const ZarvoJQClientLaunch::CommandLine& command, const std::string& folder, bool useShell);

 private:
  int runWorkflow() override;
  // For types 6 and 8: the account the launcher is to start in, which must be able to read its input.
  std::optional<platform::AccountIds> launcherAccountFor(int type) const;
  int startForType(const std::string& xmlPath, const std::string& xmlPath2, const char* callerName, int type,
                   bool fromModule);
  std::string executableFor(int type, bool fromModule) const;
  // Whether the installed client (for type 6 also the launcher) is newer than 3.4.0.0.
  bool clientTakesPublicInput(int type) const;
  const InvocationAppRecord* firstApplication() const;

  std::optional<platform::AccountIds> inputReader_;  // the account the input file was written for
};

// Starts the client with one application's identifiers on its command line.
class ZarvoJQUpdaterKDRICImpl : public ZarvoJQUpdaterInvocationImpl {
 public:
  explicit ZarvoJQUpdaterKDRICImpl(const InvocationRequest* request);

  int invokeClientForApp(const KDRAppRecord* app);

 private:
  int runWorkflow() override;
  int startForApp(const KDRAppRecord* app);
};
