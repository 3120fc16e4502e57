#include "updater/updater_impl.h"

#include "platform/sync/named_semaphore.h"
#include "runtime/plx_log.h"
#include "updater/client_paths.h"
#include "updater/updater_version.h"

namespace ZarvoJQUpdaterImplNS {
namespace {
constexpr char kComponent[] = "ZarvoJQUpdater";
}

ZarvoJQUpdaterImpl::ZarvoJQUpdaterImpl()
    : semaphore_(platform::NamedSemaphore::createOrOpen(kUpdaterSemaphoreName, 1, 1)),
      waitRule_(semaphoreWaitRuleOfThisProgram()) {
  plxLog(loggingService(), kComponent, kPlxLogInfo, 0,
         "***********ZarvoJQ Updater library invoked = %s ************", kZarvoJQUpdaterVersion);
}

ZarvoJQUpdaterImpl::~ZarvoJQUpdaterImpl() {
  plxLog(loggingService(), kComponent, kPlxLogInfo, 0,
         "***********ZarvoJQ Updater library End*******************");
}

void ZarvoJQUpdaterImpl::acquireSemaphore(const char* component) {
  plxLog(loggingService(), component, kPlxLogDebug, 0, "Trying to acquire the semaphore");
  waitForUpdaterSemaphore(semaphore_.get(), waitRule_);
  plxLog(loggingService(), component, kPlxLogDebug, 0, "Semaphore acquired");
}

void ZarvoJQUpdaterImpl::releaseSemaphore(const char* component) {
  if (semaphore_) semaphore_->release(1);
  plxLog(loggingService(), component, kPlxLogInfo, 0, "Semaphore signalled");
}

std::string ZarvoJQUpdaterImpl::getMakerFolder() const {
  return ZarvoJQClientPaths::makerFolder(loggingService());
}

std::string ZarvoJQUpdaterImpl::getClientFolder(bool fromModule) const {
  return ZarvoJQClientPaths::clientFolder(loggingService(), fromModule);
}

std::string ZarvoJQUpdaterImpl::getClientInstallPath(bool fromModule) const {
  return ZarvoJQClientPaths::clientInstallPath(loggingService(), fromModule);
}

std::string ZarvoJQUpdaterImpl::getClientLauncherInstallPath() const {
  return ZarvoJQClientPaths::clientLauncherInstallPath(loggingService());
}

std::string ZarvoJQUpdaterImpl::getClientDownloadPath() const {
  return ZarvoJQClientPaths::clientDownloadPath(loggingService());
}

}  // namespace ZarvoJQUpdaterImplNS
