// The invoker's one pass: check the installed client (mode 9), wait for the updater's callback, and
// when the check succeeded invoke the client (type 11, 12, or 13 with one application).
#pragma once

#include "platform/sync/manual_reset_event.h"
#include "runtime/default_log_file.h"
#include "updater/kdr_app_args.h"
#include "zarvojq/updater.h"

#include <cstdint>
#include <memory>
#include <string>

// The updater entry points the invoker calls; tests put recording fakes in their place.
struct UpdaterEntryPoints {
  std::int32_t (*getLatestJQApplication)(const UpdaterRequest*, UpdaterCallback) = Zarvo_JQ_GetLatestJQApplication;
  std::int32_t (*invokeApplication)(const InvocationRequest*) = Zarvo_JQ_InvokeApplication;
  std::int32_t (*invokeApplicationKDR)(const InvocationRequest*) = Zarvo_JQ_InvokeApplication_KDR;
  void (*releaseRef)() = Zarvo_JQ_ReleaseRef;
};

// The completion callback handed to the updater; runs on the updater's worker thread.
void ZarvoJQ_CFUCallbackFn(std::int32_t status);

class ZarvoJQInvokerUtilityHelper {
 public:
  // The process's instance, made when missing (with the real entry points unless given).
  static ZarvoJQInvokerUtilityHelper& instance();
  static ZarvoJQInvokerUtilityHelper& instance(const UpdaterEntryPoints& entryPoints);
  // Deletes the instance; the next use makes a new one.
  static void destroyInstance();

  ZarvoJQInvokerUtilityHelper(const ZarvoJQInvokerUtilityHelper&) = delete;
  ZarvoJQInvokerUtilityHelper& operator=(const ZarvoJQInvokerUtilityHelper&) = delete;

  void run(bool kdr, bool notScheduled, KDRAppArgs appArgs, std::string callerId);

  // Stores the callback's status, then marks it received, which ends the wait's current sleep.
  void receiveStatus(std::int32_t status);

 private:
  explicit ZarvoJQInvokerUtilityHelper(const UpdaterEntryPoints& entryPoints);

  std::int32_t getLatestJQApplication();
  std::int32_t waitForCFUCallBack();
  void invokeJQApplication(bool notScheduled);
  void invokeJQApplicationForKDR(const KDRAppArgs& appArgs, const std::string& callerId);
  void releaseStep();

  std::int32_t status_ = UpdaterStatus_Unknown;
  platform::ManualResetEvent callbackReceived_;  // its lock orders status_ before the waiter's read
  DefaultLogFile logger_;
  const UpdaterEntryPoints entryPoints_;
};
