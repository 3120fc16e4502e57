#include "updater/invocation_impl.h"

#include <exception>
#include <tuple>

#include "platform/process/process_start.h"
#include "runtime/file_version.h"
#include "runtime/kv_store.h"
#include "runtime/plx_log.h"
#include "updater/client_input_xml.h"
#include "updater/stored_time.h"
#include "updater/updater_version.h"

namespace {

constexpr char kICComponent[] = "ZarvoJQUpdaterIC";
constexpr char kKDRComponent[] = "ZarvoJQUpdaterKDRIC";
constexpr char kNextLaunchKey[] = "JQInvokerNextClientLaunchTimestamp";
constexpr char kNextLaunchSubdomain[] = "PelkinDataUploadV2";
constexpr char kLaunchWaitSeconds[] = "86400";
constexpr std::size_t kStoredTimeBufferSize = 32;

constexpr int kTypeSuiteUpdater = 4;
constexpr int kTypeMonitorService = 6;
constexpr int kTypeLauncherByUser = 8;
constexpr int kTypeInvokerPlain = 11;
constexpr int kTypeInvokerScheduled = 12;
constexpr int kTypeFromModule = 1;

bool startsLauncher(int type) { return type == kTypeMonitorService || type == kTypeLauncherByUser; }
bool isInvokerType(int type) { return type == kTypeInvokerPlain || type == kTypeInvokerScheduled; }

bool isAbove3400(const std::string& path) {
  std::string text;
  if (!path.empty()) GetFileVersionString(path, text);
  std::uint16_t major = 0, minor = 0, build = 0, revision = 0;
  if (!text.empty()) ParseVersionString(text, major, minor, build, revision);
  return std::make_tuple(major, minor, build, revision) > std::make_tuple(3, 4, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Shared base

ZarvoJQUpdaterInvocationImpl::ZarvoJQUpdaterInvocationImpl(const InvocationRequest* request, const char* component)
    : request_(request), component_(component) {
  if (_PLXLoggingService* service = loggingService()) ZarvoJQUpdaterXMLWrapper::setLoggingService(service);
}

ZarvoJQUpdaterInvocationImpl::~ZarvoJQUpdaterInvocationImpl() {
  downloadPath_.clear();
  installPath_.clear();
}

void ZarvoJQUpdaterInvocationImpl::setDownloadPath(const char* path) { downloadPath_ = path ? path : ""; }

void ZarvoJQUpdaterInvocationImpl::setInstallPath(const char* path) { installPath_ = path ? path : ""; }

int ZarvoJQUpdaterInvocationImpl::performWF() {
  acquireSemaphore(component_);
  plxLog(loggingService(), component_, kPlxLogInfo, 0, "Perform WF started");
  int status = UpdaterStatus_Unknown;
  try {
    status = runWorkflow();
  } catch (const std::exception& error) {
    plxLog(loggingService(), component_, kPlxLogError, 0, "Invocation failed: %s", error.what());
  } catch (...) {
    plxLog(loggingService(), component_, kPlxLogError, 0, "Invocation failed");
  }
  plxLog(loggingService(), component_, kPlxLogInfo, 0, "Perform WF completed");
  releaseSemaphore(component_);
  return status;
}

int ZarvoJQUpdaterInvocationImpl::startClient(const ZarvoJQClientLaunch::CommandLine& command,
                                              const std::string& folder) const {
  return platform::startProcess(command.argv, folder) ? UpdaterStatus_Success : UpdaterStatus_ErrorInvokingClient;
}

// ---------------------------------------------------------------------------------------------------
// Input-file invocation

ZarvoJQUpdaterICImpl::ZarvoJQUpdaterICImpl(const InvocationRequest* request)
    : ZarvoJQUpdaterInvocationImpl(request, kICComponent) {}

int ZarvoJQUpdaterICImpl::runWorkflow() {
  const InvocationRequest* invocation = request();
  if (invocation && !shouldInvokeClient(invocation->type)) {
    plxLog(loggingService(), kICComponent, kPlxLogInfo, 0, "Not invoking client");
    return UpdaterStatus_Success;
  }
  if (!invocation || !invocation->callerName) {
    plxLog(loggingService(), kICComponent, kPlxLogDebug, 0, "Invalid params");
    return UpdaterStatus_InputParamError;
  }
  std::string xmlPath, publicXmlPath;
  inputReader_ = launcherAccountFor(invocation->type);
  ZarvoJQUpdaterXMLWrapper::getXMLPath(invocation, xmlPath, publicXmlPath, clientTakesPublicInput(invocation->type),
                                       inputReader_);
  if (xmlPath.empty()) {
    plxLog(loggingService(), kICComponent, kPlxLogDebug, 0, "No XML path found");
    return UpdaterStatus_ErrorCreatingXMLForClient;
  }
  int status = invokeClient(xmlPath, publicXmlPath, invocation->callerName, invocation->type,
                            invocation->type == kTypeFromModule);
  if (status == UpdaterStatus_Success && isInvokerType(invocation->type))
    SaveJQInvokerNextLaunchTimestamp(kLaunchWaitSeconds);
  return status;
}

std::optional<platform::AccountIds> ZarvoJQUpdaterICImpl::launcherAccountFor(int type) const {
  const InvocationAppRecord* first = firstApplication();
  if (!startsLauncher(type) || !first || !first->executablePath) return std::nullopt;
  return ZarvoJQClientLaunch::launcherAccount(first->executablePath);
}

const InvocationAppRecord* ZarvoJQUpdaterICImpl::firstApplication() const {
  const InvocationRequest* invocation = request();
  return invocation && invocation->apps ? invocation->apps[0] : nullptr;
}

bool ZarvoJQUpdaterICImpl::clientTakesPublicInput(int type) const {
  if (!isAbove3400(getClientInstallPath(false))) return false;
  return type != kTypeMonitorService || isAbove3400(getClientLauncherInstallPath());
}

bool ZarvoJQUpdaterICImpl::shouldInvokeClient(int type) {
  if (type == kTypeSuiteUpdater) {
    plxLog(loggingService(), kICComponent, kPlxLogInfo, 0, "Invocation agent is KTUpdater ");
    return false;
  }
  if (!isInvokerType(type)) return true;
  if (isNextLaunchDue()) return true;
  plxLog(loggingService(), kICComponent, kPlxLogInfo, 0,
         "Invocation agent is JQ Invoker Utility and time is not elapsed ");
  return false;
}

bool ZarvoJQUpdaterICImpl::isNextLaunchDue() {
  PlxStoreReference store(plxGetStore(nullptr));
  std::optional<std::string> stored =
      plxStoreGetText(store.get(), kNextLaunchKey, kNextLaunchSubdomain, kStoredTimeBufferSize);
  if (!stored || stored->empty()) return true;
  plxLog(loggingService(), kICComponent, kPlxLogError, 0, "Time flag read");
  long long now = currentSeconds();
  long long nextLaunch = parseStoredSeconds(stored->c_str());
  plxLog(loggingService(), kICComponent, kPlxLogError, 0, "JQInvokerNextClientLaunchTimestamp from cache %s",
         stored->c_str());
  bool due = now >= nextLaunch;
  plxLog(loggingService(), kICComponent, kPlxLogError, 0,
         "JQInvokerNextClientLaunchTimestamp cached %lld , curr %lld res = %d", nextLaunch, now, due ? 1 : 0);
  return due;
}

void ZarvoJQUpdaterICImpl::SaveJQInvokerNextLaunchTimestamp(const char* waitSeconds) {
  plxLog(loggingService(), kICComponent, kPlxLogInfo, 0, "SaveJQInvokerNextLaunchTimestamp ");
  plxLog(loggingService(), kICComponent, kPlxLogInfo, 0, "SaveJQInvokerNextLaunchTimestamp Wait Period %s",
         waitSeconds ? waitSeconds : "");
  std::string nextLaunch = std::to_string(saturatingAdd(currentSeconds(), parseStoredSeconds(waitSeconds)));
  PlxStoreReference store(plxGetStore(nullptr));
  plxStoreSetValue(store.get(), nextLaunch.c_str(), kNextLaunchKey, kNextLaunchSubdomain, true);
  plxLog(loggingService(), kICComponent, kPlxLogInfo, 0, "SaveJQInvokerNextLaunchTimestamp Wait Period Xtnd %s",
         nextLaunch.c_str());
}

int ZarvoJQUpdaterICImpl::invokeClient(const std::string& xmlPath, const std::string& xmlPath2, const char* callerName,
                                       int type, bool fromModule) {
  plxLog(loggingService(), kICComponent, kPlxLogInfo, 0, "Invoking JQ client started");
  int status = startForType(xmlPath, xmlPath2, callerName, type, fromModule);
  plxLog(loggingService(), kICComponent, kPlxLogInfo, 0, "Invoking JQ client completed");
  return status;
}

int ZarvoJQUpdaterICImpl::startForType(const std::string& xmlPath, const std::string& xmlPath2, const char* callerName,
                                       int type, bool fromModule) {
  if (xmlPath.empty() || !callerName || !*callerName) {
    plxLog(loggingService(), kICComponent, kPlxLogDebug, 0, "Invalid params");
    return UpdaterStatus_InputParamError;
  }
  std::string executable = executableFor(type, fromModule);
  if (executable.empty()) {
    plxLog(loggingService(), kICComponent, kPlxLogError, 0, "JQ client not found!!");
    return UpdaterStatus_JQClientMissing;
  }
  ZarvoJQClientLaunch::CommandLine command =
      ZarvoJQClientLaunch::clientCommandLine(executable, xmlPath, callerName, xmlPath2);
  plxLog(loggingService(), kICComponent, kPlxLogDebug, 0, "Client command line %s", command.text.c_str());
  std::string folder = getClientFolder(fromModule);
  if (!startsLauncher(type)) return startClient(command, folder);
  bool started = launchAsUser(command, folder, false) || launchAsUser(command, folder, true);
  return started ? UpdaterStatus_Success : UpdaterStatus_ErrorInvokingClient;
}

std::string ZarvoJQUpdaterICImpl::executableFor(int type, bool fromModule) const {
  if (startsLauncher(type)) return getClientLauncherInstallPath();
  plxLog(loggingService(), kICComponent, kPlxLogInfo, 0, "override path for parvel is %d", fromModule ? 1 : 0);
  std::string executable = getClientInstallPath(fromModule);
  plxLog(loggingService(), kICComponent, kPlxLogInfo, 0, "path found is  %s", executable.c_str());
  return executable;
}

bool ZarvoJQUpdaterICImpl::launchAsUser(const ZarvoJQClientLaunch::CommandLine& command, const std::string& folder,
                                        bool useShell) {
  const InvocationAppRecord* first = firstApplication();
  if (!first || !first->executablePath) {
    plxLog(loggingService(), kICComponent, kPlxLogDebug, 0,
           "Invoking JQ Client in the account of Zarvo process - App Executable path found");
    return false;
  }
  const std::string productPath = first->executablePath;
  // The account that can read the input file; else, once the product's own account is known, only a
  // shell of that account may stand in for it.
  std::optional<uid_t> account = inputReader_ ? std::optional<uid_t>(inputReader_->uid) : std::nullopt;
  if (!account && useShell) account = ZarvoJQClientLaunch::accountOfRunningProgram(productPath);
  pid_t pid = 0;
  std::int64_t created = 0;
  if (!ZarvoJQClientLaunch::findProcessByName(productPath, pid, useShell, account, &created)) return false;
  return ZarvoJQClientLaunch::startInAccountOf(pid, command, folder, created);
}

// ---------------------------------------------------------------------------------------------------
// Application-identifier invocation

ZarvoJQUpdaterKDRICImpl::ZarvoJQUpdaterKDRICImpl(const InvocationRequest* request)
    : ZarvoJQUpdaterInvocationImpl(request, kKDRComponent) {}

int ZarvoJQUpdaterKDRICImpl::runWorkflow() {
  const InvocationRequest* invocation = request();
  if (!invocation || !invocation->callerName || !invocation->kdrApp) {
    plxLog(loggingService(), kKDRComponent, kPlxLogDebug, 0, "Invalid params");
    return UpdaterStatus_InputParamError;
  }
  return invokeClientForApp(invocation->kdrApp);
}

int ZarvoJQUpdaterKDRICImpl::invokeClientForApp(const KDRAppRecord* app) {
  plxLog(loggingService(), kKDRComponent, kPlxLogInfo, 0, "Invoking JQ client started");
  int status = startForApp(app);
  plxLog(loggingService(), kKDRComponent, kPlxLogInfo, 0, "Invoking JQ client completed");
  return status;
}

int ZarvoJQUpdaterKDRICImpl::startForApp(const KDRAppRecord* app) {
  if (!app) {
    plxLog(loggingService(), kKDRComponent, kPlxLogDebug, 0, "Invalid params");
    return UpdaterStatus_InputParamError;
  }
  std::string executable = getClientInstallPath(false);
  plxLog(loggingService(), kKDRComponent, kPlxLogInfo, 0, "path found is  %s", executable.c_str());
  if (executable.empty()) {
    plxLog(loggingService(), kKDRComponent, kPlxLogError, 0, "JQ client not found!!");
    return UpdaterStatus_JQClientMissing;
  }
  ZarvoJQClientLaunch::CommandLine command =
      ZarvoJQClientLaunch::applicationCommandLine(executable, *app, kZarvoJQUpdaterVersion);
  plxLog(loggingService(), kKDRComponent, kPlxLogDebug, 0, "Client command line %s", command.text.c_str());
  return startClient(command, getClientFolder(false));
}
