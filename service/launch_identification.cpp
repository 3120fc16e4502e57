#include "service/launch_identification.h"

#include "platform/files/installer_products.h"
#include "platform/sync/named_semaphore.h"
#include "platform/files/settings.h"
#include "runtime/file_version.h"
#include "runtime/plx_log.h"
#include "runtime/system_helpers.h"
#include "service/launch_monitor.h"
#include "service/running_checks.h"
#include "service/service_log.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <utility>

HandledLaunchSet HandledLaunches{{platform::processClockNowMs(), std::numeric_limits<pid_t>::max()}};
platform::ManualResetEvent& CheckDone = *new platform::ManualResetEvent;
std::atomic<std::int32_t> LastCheckStatus{0};

namespace {

constexpr std::int32_t kNothingInvoked = 0xFFFF;
constexpr std::int32_t kLauncherAsInteractiveUser = 6;
constexpr std::int32_t kLocalCheckWithLauncherMode = 7;
constexpr char kCheckCallerName[] = "ZSKService";
constexpr char kCheckCallerVersion[] = "6.4.0.40";
constexpr char kInvocationCallerName[] = "SA";
constexpr char kLibraryPathText[] = "DUMMY_PATH";
constexpr char kSequenceSemaphore[] = "InvokeJQFromZSKSemaphore";
constexpr char kUnhandledRowMarker[] = "KDR_VLEID:";
constexpr char kParvelExeName[] = "Parvel.exe";

// Placeholders: a deployment sets the Parvel editions' real upgrade codes and product-code markers.
constexpr char kParvelUpgradeCode1[] = "{0A1B2C3D-0000-4000-8000-000000000001}";
constexpr char kParvelUpgradeCode2[] = "{0A1B2C3D-0000-4000-8000-000000000002}";
constexpr char kParvelEditionMarker1[] = "E1D1";
constexpr char kParvelEditionMarker2[] = "E2D2";
constexpr int kNoEdition = 255;

std::mutex callsLock;
LaunchHandlingCalls installedCalls;

LaunchHandlingCalls currentCalls() {
  std::lock_guard guard(callsLock);
  return installedCalls;
}

void logLine(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logLine(const char* component, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  plxLogV(ServiceLogger, component, kPlxLogInfo, 0, format, arguments);
  va_end(arguments);
}

// The file version of the program file a launch runs; empty without one.
std::string fileVersionOf(const std::shared_ptr<const platform::UniqueFd>& image) {
  std::string version;
  if (image && *image) GetFileVersionStringOfFile(image->get(), version);
  return version;
}

LaunchOrder orderOf(const ProcessEntry& process) {
  return {process.creationTime, static_cast<pid_t>(process.processId)};
}

void forgetEndedLaunches(const std::vector<ProcessEntry>& scanned, std::uint64_t claimsBeforeScan) {
  std::vector<LaunchOrder> running;
  for (const ProcessEntry& process : scanned) running.push_back(orderOf(process));
  HandledLaunches.forgetEnded(running, claimsBeforeScan);
}

// The drive-letter form of a device path; the path itself when it has none.
std::string dosFormOf(const std::string& imagePath) {
  std::string dosPath;
  return DevicePathToDosPath(imagePath, dosPath) ? dosPath : imagePath;
}

bool isListed(const ProductExeList& exeList, const std::string& exeName) {
  return std::find(exeList.begin(), exeList.end(), exeName) != exeList.end();
}

// The edition `upgradeCode` gives: 2 or 1 by the marker in one of its product codes, else `result`.
int editionOfUpgradeCode(const std::string& upgradeCode, const std::string& marker1, const std::string& marker2,
                         int result) {
  std::string productCode;
  for (std::uint32_t index = 0; platform::enumRelatedProducts(upgradeCode, index, productCode) == 0; ++index) {
    if (productCode.empty()) continue;
    if (productCode.find(marker2) != std::string::npos) return 2;
    if (productCode.find(marker1) != std::string::npos) return 1;
  }
  return result;
}

bool isAsciiWord(std::string_view text, std::size_t shortest, std::size_t longest, int (*accepts)(int)) {
  if (text.size() < shortest || text.size() > longest) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) { return accepts(static_cast<unsigned char>(c)) != 0; });
}

std::string_view firstLocaleVariable() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

std::int32_t waitForCheckCallback() {
  const auto pollInterval =
      std::chrono::milliseconds(std::max<std::int64_t>(1, platform::settingInteger("monitor.checkPollMs", 1000)));
  while (!CheckDone.waitFor(pollInterval)) {
  }
  return LastCheckStatus.load(std::memory_order_relaxed);
}

// The mode-7 check of the installed client: its final status and the code its call returned.
std::int32_t runClientCheck(const LaunchHandlingCalls& calls, std::int32_t& callResult) {
  std::unique_ptr<platform::NamedSemaphore> semaphore =
      platform::NamedSemaphore::createOrOpen(kSequenceSemaphore, 1, 1);
  bool held = semaphore && semaphore->wait(std::nullopt) == platform::WaitResult::Signaled;
  logLine(kClientMainComponent, "Directory Watcher making CFU call for client sanitization...");
  CheckDone.reset();
  const UpdaterRequest request{.mode = kLocalCheckWithLauncherMode,
                               .callerName = kCheckCallerName,
                               .callerVersion = kCheckCallerVersion,
                               .downloadPath = nullptr,
                               .clientPath = nullptr,
                               .reserved = nullptr};
  callResult = calls.getLatestJQApplication(&request, OnClientUpdateCheckDone);
  logLine(kClientMainComponent, "Directory Watcher CFU call ended... status = %d", callResult);
  std::int32_t status = callResult == UpdaterStatus_WaitForCallback ? waitForCheckCallback() : callResult;
  if (held) semaphore->release(1);
  return status;
}

std::int32_t invokeLauncher(const LaunchHandlingCalls& calls, std::int32_t type, const ProductLaunchInfo& launch) {
  const std::string version = fileVersionOf(launch.image);
  InvocationAppRecord record{.leid = launch.leid.c_str(),
                             .version = version.c_str(),
                             .productCode = launch.productCode.c_str(),
                             .libraryPath = kLibraryPathText,
                             .executablePath = launch.imagePath.c_str(),
                             .launchLocale = launch.locale.c_str()};
  InvocationAppRecord* apps[] = {&record, nullptr};
  InvocationRequest request{};
  request.type = type;
  request.callerName = kInvocationCallerName;
  request.apps = apps;
  std::int32_t status = calls.invokeApplication(&request);
  logLine(kClientMainComponent, "JQ Client Lauch Ended");
  return status;
}

}  // namespace

LaunchHandlingCalls SetLaunchHandlingCalls(const LaunchHandlingCalls& calls) {
  std::lock_guard guard(callsLock);
  return std::exchange(installedCalls, calls);
}

void InstallProductLaunchHandling() {
  InstallLaunchMonitor(
      std::make_unique<ProductLaunchMonitor>(OnProductLaunchDetected, [] { CheckDone.reset(); }));
}

void OnProductLaunchDetected() {
  logLine(kDirectoryWatcherComponent, "An Zarvo Product Launch Detected");
  HandleProductLaunch(MonitorProductTable(), MonitorExeList());
}

std::int32_t HandleProductLaunch(ProductInfoTable table, ProductExeList exeList) {
  ProductLaunchInfo launch;
  for (;;) {
    const std::uint64_t claimsBeforeScan = HandledLaunches.claimCount();
    std::vector<ProcessEntry> processes = EnumerateProcesses();
    if (processes.empty()) return kNothingInvoked;
    forgetEndedLaunches(processes, claimsBeforeScan);
    std::stable_sort(processes.begin(), processes.end(),
                     [](const ProcessEntry& a, const ProcessEntry& b) { return orderOf(a) < orderOf(b); });
    if (IdentifyLaunchedProduct(launch, processes, table, exeList)) break;
    // Another event's handling acted upon a launch meanwhile, maybe one this scan took for ours, seeing
    // more processes: the launch left for this event may have started after this scan.
    if (HandledLaunches.claimCount() == claimsBeforeScan) return kNothingInvoked;
  }
  if (launch.leid.find(kUnhandledRowMarker) != std::string::npos) return kNothingInvoked;
  return CheckUpdateAndInvokeClient(kLauncherAsInteractiveUser, launch);
}

std::vector<ProcessEntry> EnumerateProcesses() {
  std::vector<ProcessEntry> entries;
  for (const platform::ProcessInfo& process : currentCalls().listProcesses()) {
    ProcessEntry entry;
    entry.processId = static_cast<std::uint32_t>(process.pid);
    if (!process.imagePath.empty()) {
      entry.exeName = process.exeName;
      entry.imagePath = process.imagePath;
      entry.creationTime = process.creationTimeMs;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool IdentifyLaunchedProduct(ProductLaunchInfo& launch, const std::vector<ProcessEntry>& processes,
                             const ProductInfoTable& table, const ProductExeList& exeList) {
  const LaunchHandlingCalls calls = currentCalls();
  for (const ProcessEntry& process : processes) {
    if (!isListed(exeList, process.exeName)) continue;
    const LaunchOrder order = orderOf(process);
    if (HandledLaunches.isHandled(order)) continue;
    auto image = std::make_shared<const platform::UniqueFd>(
        calls.openProcessImage(order.processId, process.creationTime, process.imagePath));
    const std::string fileVersion = fileVersionOf(image);
    ProductKey key{process.exeName, fileVersion};
    if (fileVersion.empty() || !FindProductForProcess(table, key)) continue;
    const ProductInfoEntry& row = table.at(key);
    std::string identifier = row.leid;
    if (process.exeName == kParvelExeName && !SelectParvelLeid(identifier, fileVersion)) return false;
    if (!HandledLaunches.claim(order)) continue;  // another event's handling has acted on it
    launch = ProductLaunchInfo{process.exeName,     identifier,          dosFormOf(process.imagePath),
                               GetUserLocaleName(), fileVersionOf(image), row.zarvoCode,
                               std::move(image)};
    return true;
  }
  return false;
}

bool FindProductForProcess(const ProductInfoTable& table, ProductKey& key) {
  if (key.exe.empty() || key.version.empty()) return false;
  for (auto row = table.lower_bound(ProductKey{key.exe, ""}); row != table.end() && row->first.exe == key.exe;
       ++row) {
    const std::string& prefix = row->first.version;
    if (prefix.empty() || prefix.size() >= key.version.size()) continue;
    if (key.version.compare(0, prefix.size(), prefix) != 0) continue;
    key.version = prefix;
    return true;
  }
  return false;
}

bool SelectParvelLeid(std::string& identifier, const std::string& fileVersion) {
  std::vector<std::string> pieces;
  if (!SplitLeidPair(identifier, pieces) || fileVersion.empty()) return false;
  std::vector<std::string> parts;
  SplitString(fileVersion, ".", parts);
  if (parts.size() < 3) return false;
  int choice = 0;
  if (parts[0] == "11") {
    choice = GetParvelEditionFromInstaller();
  } else if (!(parts[0] < std::string("15"))) {  // a text comparison: "9" passes, "100" does not
    choice = parts[2].starts_with('2') ? 1 : parts[2].starts_with('3') ? 2 : 0;
  }
  if (choice != 1 && choice != 2) return false;
  identifier = pieces[static_cast<std::size_t>(choice - 1)];
  return true;
}

bool SplitLeidPair(const std::string& text, std::vector<std::string>& pieces) {
  pieces.clear();
  SplitString(text, ",", pieces);
  return pieces.size() == 2;
}

int GetParvelEditionFromInstaller() {
  const std::string marker1 = platform::settingText("monitor.parvelEditionMarker1", kParvelEditionMarker1);
  const std::string marker2 = platform::settingText("monitor.parvelEditionMarker2", kParvelEditionMarker2);
  int result = kNoEdition;
  for (const auto& [key, placeholder] : {std::pair{"monitor.parvelUpgradeCode1", kParvelUpgradeCode1},
                                         std::pair{"monitor.parvelUpgradeCode2", kParvelUpgradeCode2}})
    result = editionOfUpgradeCode(platform::settingText(key, placeholder), marker1, marker2, result);
  return result;
}

std::string GetUserLocaleName() {
  std::string_view name = firstLocaleVariable();
  name = name.substr(0, name.find_first_of(".@"));
  std::size_t underscore = name.find('_');
  std::string_view language = name.substr(0, underscore);
  std::string_view country = underscore == std::string_view::npos ? "" : name.substr(underscore + 1);
  if (!isAsciiWord(language, 2, 3, ::isalpha)) return {};
  std::string locale;
  for (char c : language) locale += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  locale += '_';
  if (isAsciiWord(country, 2, 3, ::isalnum))
    for (char c : country) locale += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return locale;
}

std::int32_t CheckUpdateAndInvokeClient(std::int32_t type, ProductLaunchInfo launch) {
  const platform::ActivityCount::Token running(RunningLaunchChecks());
  const LaunchHandlingCalls calls = currentCalls();
  std::int32_t callResult = 0;
  std::int32_t status = runClientCheck(calls, callResult);
  if (status != UpdaterStatus_Success) {
    logLine(kClientMainComponent, "Directory Watcher CFU call failed with error : %d ", callResult);
    return callResult;
  }
  return invokeLauncher(calls, type, launch);
}

void OnClientUpdateCheckDone(std::int32_t status) {
  logLine(kClientMainComponent, "Thread CFU CheckCFU ... %d", status);
  LastCheckStatus.store(status, std::memory_order_relaxed);
  CheckDone.set();
}
