#include "updater/cfu_impl.h"

#include "platform/signing/crypto_library.h"
#include "runtime/file_version.h"
#include "runtime/plx_log.h"
#include "runtime/thread_launcher.h"
#include "updater/callback_data.h"
#include "updater/check_workers.h"
#include "updater/client_health_util.h"
#include "updater/code_sign_wrapper.h"
#include "updater/tyx_wrapper.h"
#include "updater/updater_version.h"
#include "updater/zip_wrapper.h"

#include <exception>

namespace {

constexpr char kComponent[] = "ZarvoJQUpdaterCFU";
constexpr std::int32_t kFullUpdateMode = 6;
constexpr std::int32_t kModuleFolderMode = 1;

std::optional<std::string> copyText(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

bool checksLauncher(std::int32_t mode) { return mode == 7 || mode == 8; }

}  // namespace

bool ZarvoJQUpdaterCFUImpl::launchDetachedThread(std::function<void()> job) {
  auto owned = std::make_unique<std::function<void()>>(std::move(job));
  ThreadFunction entry = [](void* argument) {
    std::unique_ptr<std::function<void()>> started(static_cast<std::function<void()>*>(argument));
    (*started)();
  };
  if (!startThread(entry, owned.get())) return false;
  owned.release();  // the thread frees it
  return true;
}

ZarvoJQUpdaterCFUImpl::ZarvoJQUpdaterCFUImpl(const UpdaterRequest* request, UpdaterCallback callback,
                                             WorkerLauncher launcher)
    : work_(copyRequest(request, callback)), launcher_(std::move(launcher)) {
  pointComponentLogsHere();
}

ZarvoJQUpdaterCFUImpl::~ZarvoJQUpdaterCFUImpl() = default;

std::optional<ZarvoJQUpdaterCFUImpl::WorkRecord> ZarvoJQUpdaterCFUImpl::copyRequest(
    const UpdaterRequest* request, UpdaterCallback callback) {
  if (!request) return std::nullopt;
  WorkRecord work;
  work.mode = request->mode;
  work.callerName = copyText(request->callerName);
  work.callerVersion = copyText(request->callerVersion);
  work.downloadPath = copyText(request->downloadPath);
  work.clientPath = copyText(request->clientPath);
  work.reserved = copyText(request->reserved);
  work.callback = callback;
  return work;
}

void ZarvoJQUpdaterCFUImpl::pointComponentLogsHere() const {
  if (_PLXLoggingService* service = loggingService()) {
    SetVersionWrapperLoggingService(service);
    ZarvoJQCodeSignWrapper::setLoggingService(service);
    ZarvoJQTYXWrapper::setLoggingService(service);
    ZarvoJQZipWrapper::setLoggingService(service);
  }
  TYX_SetLoggingMethod(ZarvoJQTYXWrapper::tyxLogCallback);
}

void ZarvoJQUpdaterCFUImpl::setDownloadPath(const char* path) {
  std::lock_guard<std::mutex> lock(pathsMutex_);
  downloadPath_ = path ? path : "";
}

void ZarvoJQUpdaterCFUImpl::setInstallPath(const char* path) {
  std::lock_guard<std::mutex> lock(pathsMutex_);
  installPath_ = path ? path : "";
}

std::string ZarvoJQUpdaterCFUImpl::downloadPath() const {
  std::lock_guard<std::mutex> lock(pathsMutex_);
  return downloadPath_;
}

std::string ZarvoJQUpdaterCFUImpl::installPath() const {
  std::lock_guard<std::mutex> lock(pathsMutex_);
  return installPath_;
}

int ZarvoJQUpdaterCFUImpl::performWF() {
  plxLog(loggingService(), kComponent, kPlxLogInfo, 0, "Perform WF started");
  if (!work_) return UpdaterStatus_InputParamError;
  std::shared_ptr<ZarvoJQUpdaterCFUImpl> self = weak_from_this().lock();
  if (!self) return UpdaterStatus_ObjectCreationFailed;
  if (_PLXLoggingService* service = loggingService()) ZarvoJQClientHealthUtil::setLoggingService(service);

  std::shared_ptr<CheckWorkers::Token> token = CheckWorkers::instance().enter();
  bool started = launcher_([self, token]() mutable {
    self->cfuWorkerEntry();
    self.reset();  // may destroy the object here, after the semaphore has been released
    platform::releaseThreadCryptoState();
    token.reset();
  });
  if (!started) return UpdaterStatus_ObjectCreationFailed;
  plxLog(loggingService(), kComponent, kPlxLogInfo, 0, "Perform WF completed");
  return UpdaterStatus_WaitForCallback;
}

void ZarvoJQUpdaterCFUImpl::cfuWorkerEntry() {
  acquireSemaphore(kComponent);
  int status = UpdaterStatus_Unknown;
  try {
    status = work_->mode == kFullUpdateMode ? runThreadedUpdate() : runLocalSanitisation();
  } catch (const std::exception& error) {
    plxLog(loggingService(), kComponent, kPlxLogError, 0, "Threaded CFU failed: %s", error.what());
  } catch (...) {
    plxLog(loggingService(), kComponent, kPlxLogError, 0, "Threaded CFU failed: unknown exception");
  }
  finishUnderSemaphore(status);
}

int ZarvoJQUpdaterCFUImpl::runThreadedUpdate() {
  plxLog(loggingService(), kComponent, kPlxLogInfo, 0, "Threaded CFU Started");
  return UpdaterStatus_Unknown;  // the full update is not built yet: no status to report
}

int ZarvoJQUpdaterCFUImpl::runLocalSanitisation() {
  plxLog(loggingService(), kComponent, kPlxLogInfo, 0, "Threaded CFU Started");
  std::string path = getClientInstallPath(work_->mode == kModuleFolderMode);
  if (path.empty()) {
    plxLog(loggingService(), kComponent, kPlxLogError, 0, "Client executable missing");
    return UpdaterStatus_JQClientMissing;
  }
  int status = sanitizeClient(path);
  bool healthy = checksLauncher(work_->mode) ? ZarvoJQClientHealthUtil::checkClientWithLauncher()
                                             : ZarvoJQClientHealthUtil::checkClient();
  if (!healthy) status = UpdaterStatus_JQClientInvalid;
  if (status != UpdaterStatus_Success)
    plxLog(loggingService(), kComponent, 1, 0, "Local client executable sanitization failed");
  return status;
}

int ZarvoJQUpdaterCFUImpl::sanitizeClient(const std::string& path) {
  plxLog(loggingService(), kComponent, kPlxLogInfo, 0, "Client sanitization started");
  int result = UpdaterStatus_Success;
  if (ZarvoJQCodeSignWrapper::verifySelfSigned(path)) {
    std::string clientVersion;
    GetFileVersionString(path, clientVersion);
    setCallbackData(clientVersion, kZarvoJQUpdaterVersion);
  } else {
    plxLog(loggingService(), kComponent, kPlxLogError, 0, "Client application invalid");
    result = UpdaterStatus_JQClientInvalid;
  }
  plxLog(loggingService(), kComponent, kPlxLogInfo, 0, "Client sanitization ended");
  return result;
}

void ZarvoJQUpdaterCFUImpl::finishUnderSemaphore(int status) {
  if (work_->callback) work_->callback(status);
  plxLog(loggingService(), kComponent, kPlxLogInfo, 0, "Threaded CFU Ended");
  releaseSemaphore(kComponent);
}
