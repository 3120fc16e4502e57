#include "service/launch_monitor.h"

#include "runtime/plx_log.h"
#include "service/service_log.h"

namespace {

constexpr char kQueryStart[] = "Select * From Win32_ProcessStartTrace Where ";
constexpr char kNamespace[] = "ROOT\\CIMV2";

MonitorCopy& processMonitorCopy() {
  static auto* copy = new MonitorCopy;  // kept to the end: subscription threads read it
  return *copy;
}

// COM results print as the signed long they are.
long printed(platform::HResult result) { return static_cast<long>(result); }

void logStep(const char* format, platform::HResult result) {
  plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogInfo, 0, format, printed(result));
}

}  // namespace

platform::HResult EventSink::Indicate(std::span<const platform::ProcessStartEvent>) {
  if (callback_) callback_();
  return platform::kSOk;
}

platform::HResult EventSink::SetStatus(platform::HResult result, const std::string& text) {
  plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogWarning, 0, "Process start monitoring: %s (%ld)",
         text.c_str(), printed(result));
  return platform::kSOk;
}

std::string BuildProcessStartQuery(const ProductExeList& exeList) {
  std::string query = kQueryStart;
  std::string lastWritten;
  for (size_t i = 0; i < exeList.size(); ++i) {
    const std::string& name = exeList[i];
    if (name == lastWritten) continue;
    if (i != 0) query += " OR ";
    query += "processName=\"" + name + "\"";
    lastWritten = name;
  }
  return query;
}

std::unique_ptr<ProcessStartRegistration> RegisterProcessStartQuery(const std::string& query,
                                                                     std::function<void()> callback) {
  std::unique_ptr<platform::WbemLocator> locator;
  if (platform::HResult result = platform::WbemLocator::create(locator)) {
    logStep("Failed to create IWbemLocator object = %ld", result);
    return nullptr;
  }
  auto sink = std::make_shared<EventSink>(std::move(callback));
  auto registration = std::make_unique<ProcessStartRegistration>();
  if (platform::HResult result = locator->connectServer(kNamespace, registration->services)) {
    logStep("Could not connect = 0x%ld", result);
    return nullptr;
  }
  if (platform::HResult result = registration->services->setProxyBlanket()) {
    logStep("Coult not set proxy blanket = 0x%ld", result);
    return nullptr;
  }
  if (platform::HResult result =
          registration->services->execNotificationQueryAsync("WQL", query, sink, registration->subscription)) {
    logStep("ExecNotificationQueryAsync failed = %ld", result);
    return nullptr;
  }
  plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogInfo, 0, "Process Creation Monitoring enabled...");
  return registration;
}

std::unique_ptr<ProcessStartRegistration> StartLaunchMonitoring(std::string_view resource, MonitorCopy& copy,
                                                                 std::function<void()> callback) {
  copy = MonitorCopy {};
  if (!LoadProductInfoFrom(resource, copy.table, &copy.exeList, kDirectoryWatcherComponent)) return nullptr;
  return RegisterProcessStartQuery(BuildProcessStartQuery(copy.exeList), std::move(callback));
}

const ProductInfoTable& MonitorProductTable() { return processMonitorCopy().table; }

const ProductExeList& MonitorExeList() { return processMonitorCopy().exeList; }

ProductLaunchMonitor::ProductLaunchMonitor(std::function<void()> onProductLaunchDetected,
                                           std::function<void()> clearCheckDone, std::string_view resource)
    : onProductLaunchDetected_(std::move(onProductLaunchDetected)),
      clearCheckDone_(std::move(clearCheckDone)),
      resource_(resource) {}

void ProductLaunchMonitor::ClearCheckDone() {
  if (clearCheckDone_) clearCheckDone_();
}

std::size_t ProductLaunchMonitor::LoadProductInfo() {
  ProductInfoTable workerCopy;
  ::LoadProductInfoFrom(resource_, workerCopy, nullptr, kClientMainComponent);
  return workerCopy.size();
}

void ProductLaunchMonitor::StartProductLaunchMonitor() {
  std::call_once(started_, [this] {
    registration_ = StartLaunchMonitoring(resource_, processMonitorCopy(), onProductLaunchDetected_);
  });
}
