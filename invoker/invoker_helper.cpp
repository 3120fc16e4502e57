#include "invoker/invoker_helper.h"

#include "platform/files/settings.h"
#include "runtime/plx_log.h"
#include "updater/updater_version.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

constexpr char kComponent[] = "ZarvoJQInvokerUtilityHelper";
constexpr char kCallerName[] = "JQInvokerUtility";
constexpr std::int32_t kCheckMode = 9;
constexpr std::int32_t kTypeNotScheduled = 11;
constexpr std::int32_t kTypeScheduled = 12;
constexpr std::int32_t kTypeKDR = 13;

std::mutex& instanceMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

ZarvoJQInvokerUtilityHelper* gInstance = nullptr;

}  // namespace

void ZarvoJQ_CFUCallbackFn(std::int32_t status) { ZarvoJQInvokerUtilityHelper::instance().receiveStatus(status); }

ZarvoJQInvokerUtilityHelper& ZarvoJQInvokerUtilityHelper::instance() { return instance(UpdaterEntryPoints{}); }

ZarvoJQInvokerUtilityHelper& ZarvoJQInvokerUtilityHelper::instance(const UpdaterEntryPoints& entryPoints) {
  std::lock_guard<std::mutex> lock(instanceMutex());
  if (!gInstance) gInstance = new ZarvoJQInvokerUtilityHelper(entryPoints);
  return *gInstance;
}

void ZarvoJQInvokerUtilityHelper::destroyInstance() {
  ZarvoJQInvokerUtilityHelper* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(instanceMutex());
    doomed = gInstance;
    gInstance = nullptr;
  }
  delete doomed;
}

ZarvoJQInvokerUtilityHelper::ZarvoJQInvokerUtilityHelper(const UpdaterEntryPoints& entryPoints)
    : entryPoints_(entryPoints) {}

void ZarvoJQInvokerUtilityHelper::receiveStatus(std::int32_t status) {
  status_ = status;
  callbackReceived_.set();
}

void ZarvoJQInvokerUtilityHelper::run(bool kdr, bool notScheduled, KDRAppArgs appArgs, std::string callerId) {
  std::int32_t result = getLatestJQApplication();
  if (result != UpdaterStatus_WaitForCallback) {
    plxLog(logger_.service(), kComponent, kPlxLogError, 0,
           "ZarvoJQInvokerUtility : ZarvoJQ_GetLatestJQApplication returned error code %d", result);
    return;
  }
  std::int32_t status = waitForCFUCallBack();
  if (status != UpdaterStatus_Success) {
    plxLog(logger_.service(), kComponent, kPlxLogError, 0,
           "ZarvoJQInvokerUtility :ZarvoJQ_CFUCallbackFn returned error code %d", status);
    return;
  }
  if (kdr)
    invokeJQApplicationForKDR(appArgs, callerId);
  else
    invokeJQApplication(notScheduled);
}

std::int32_t ZarvoJQInvokerUtilityHelper::getLatestJQApplication() {
  plxLog(logger_.service(), kComponent, kPlxLogInfo, 0, "ZarvoJQInvokerUtility : inside getLatestJQApplication");
  UpdaterRequest request{};
  request.mode = kCheckMode;
  request.callerName = kCallerName;
  request.callerVersion = kZarvoJQUpdaterVersion;
  return entryPoints_.getLatestJQApplication(&request, ZarvoJQ_CFUCallbackFn);
}

std::int32_t ZarvoJQInvokerUtilityHelper::waitForCFUCallBack() {
  plxLog(logger_.service(), kComponent, kPlxLogError, 0, "ZarvoJQInvokerUtility :inside waitForCFUCallBack.");
  const std::chrono::milliseconds poll(std::max<std::int64_t>(1, platform::settingInteger("invoker.callbackPollMs", 1000)));
  while (!callbackReceived_.waitFor(poll)) {
  }
  plxLog(logger_.service(), kComponent, kPlxLogError, 0, "ZarvoJQInvokerUtility :  ZarvoJQ_CFUCallbackFn is invoked");
  return status_;
}

void ZarvoJQInvokerUtilityHelper::invokeJQApplication(bool notScheduled) {
  plxLog(logger_.service(), kComponent, kPlxLogError, 0, "ZarvoJQInvokerUtility : inside invokeJQApplication.");
  InvocationRequest request{};
  request.type = notScheduled ? kTypeNotScheduled : kTypeScheduled;
  request.callerName = kCallerName;
  request.apps = nullptr;
  std::int32_t result = entryPoints_.invokeApplication(&request);
  if (result != UpdaterStatus_Success)
    plxLog(logger_.service(), kComponent, kPlxLogError, 0,
           "ZarvoJQInvokerUtility : ZarvoJQ_InvokeApplication returned error code %d", result);
  releaseStep();
}

void ZarvoJQInvokerUtilityHelper::invokeJQApplicationForKDR(const KDRAppArgs& appArgs, const std::string& callerId) {
  plxLog(logger_.service(), kComponent, kPlxLogError, 0, "ZarvoJQInvokerUtility : inside invokeJQApplicationForKDR.");
  KDRAppRecord record{appArgs.appId.c_str(), appArgs.appVersion.c_str(), appArgs.appProfileScope.c_str(),
                      appArgs.appPath.c_str(), callerId.c_str()};
  InvocationRequest request{};
  request.type = kTypeKDR;
  request.callerName = kCallerName;
  request.kdrApp = &record;
  std::int32_t result = entryPoints_.invokeApplicationKDR(&request);
  if (result != UpdaterStatus_Success)
    plxLog(logger_.service(), kComponent, kPlxLogError, 0,
           "ZarvoJQInvokerUtility : ZarvoJQ_InvokeApplicationKDR returned error code %d", result);
  releaseStep();
}

void ZarvoJQInvokerUtilityHelper::releaseStep() {
  plxLog(logger_.service(), kComponent, kPlxLogError, 0, "ZarvoJQInvokerUtility : ZarvoJQ_ReleaseRef called.");
  entryPoints_.releaseRef();
}
