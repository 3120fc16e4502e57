// The process-start monitor: the monitor's copy of the product table, the event query built from its
// executable list, and the subscription whose every event runs the launch handling once.
#pragma once

#include "platform/events/process_start_events.h"
#include "platform/events/wbem_services.h"
#include "service/launch_monitor_interface.h"
#include "service/product_table.h"

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

// The sink the subscription calls, on several of its threads at once.
class EventSink : public platform::ProcessStartSink {
 public:
  explicit EventSink(std::function<void()> callback) : callback_(std::move(callback)) {}

  // Runs the callback once, whatever the call carries; the events themselves are not read.
  platform::HResult Indicate(std::span<const platform::ProcessStartEvent> events);
  // Logs the subscription's report (starts that may have been missed, and what it did about them).
  platform::HResult SetStatus(platform::HResult result, const std::string& text);

  void indicate(const platform::ProcessStartEvent& event) override { Indicate({&event, 1}); }
  void setStatus(platform::HResult result, const std::string& text) override { SetStatus(result, text); }

 private:
  const std::function<void()> callback_;
};

// "Select * From Win32_ProcessStartTrace Where " and one processName clause per run of equal
// neighbouring names, joined by " OR "; names go in as they stand.
std::string BuildProcessStartQuery(const ProductExeList& exeList);

// What a registered query keeps alive: the namespace connection and the subscription.
struct ProcessStartRegistration {
  std::unique_ptr<platform::WbemServices> services;
  std::unique_ptr<platform::ProcessStartSubscription> subscription;  // declared last: stops first
};

// Connects to ROOT\CIMV2 and subscribes `query` with a sink that runs `callback`; null, after logging
// the failed step, when there is no subscription.
std::unique_ptr<ProcessStartRegistration> RegisterProcessStartQuery(const std::string& query,
                                                                     std::function<void()> callback);

// The monitor's copy of the product table.
struct MonitorCopy {
  ProductInfoTable table;
  ProductExeList exeList;
};

// Loads `copy` afresh from `resource` and, when that gave text, registers the query of its executable list
// (also an empty one, which is refused). Null when nothing was registered.
std::unique_ptr<ProcessStartRegistration> StartLaunchMonitoring(std::string_view resource, MonitorCopy& copy,
                                                                 std::function<void()> callback);

// The process-wide copy that the launch handling reads (MonitorProductTable and MonitorExeList): filled
// once by StartProductLaunchMonitor before the subscription exists, only read afterwards.
const ProductInfoTable& MonitorProductTable();
const ProductExeList& MonitorExeList();

// The service worker's monitor (installed with InstallLaunchMonitor). The launch handling gives it its
// two entry points: the sink callback and the clearing of its check-done flag. `resource` must outlive
// the monitor (the compiled-in table does).
class ProductLaunchMonitor : public LaunchMonitorInterface {
 public:
  ProductLaunchMonitor(std::function<void()> onProductLaunchDetected, std::function<void()> clearCheckDone,
                       std::string_view resource = ProductInfoResource());

  void ClearCheckDone() override;
  // The worker's copy: loaded, counted and dropped (the worker needs only to know it is not empty).
  std::size_t LoadProductInfo() override;
  // Loads the process-wide copy and registers the subscription; later calls do nothing. One monitor
  // at a time may start: the copy is the process's.
  void StartProductLaunchMonitor() override;

  bool Monitoring() const { return registration_ != nullptr; }

 private:
  const std::function<void()> onProductLaunchDetected_;
  const std::function<void()> clearCheckDone_;
  const std::string_view resource_;
  std::once_flag started_;
  std::unique_ptr<ProcessStartRegistration> registration_;
};
