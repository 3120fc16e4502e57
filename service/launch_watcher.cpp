#include "service/launch_watcher.h"

#include "runtime/plx_log.h"
#include "service/launch_monitor_interface.h"
#include "service/service_log.h"

LaunchWatcher::LaunchWatcher() {
  if (LaunchMonitorInterface* monitor = InstalledLaunchMonitor()) monitor->ClearCheckDone();
}

bool LaunchWatcher::Initialize() {
  LaunchMonitorInterface* monitor = InstalledLaunchMonitor();
  if (monitor) {
    productEntries_ = monitor->LoadProductInfo();
    monitor->StartProductLaunchMonitor();
  }
  if (productEntries_ == 0) return false;
  plxLog(ServiceLogger, kClientMainComponent, kPlxLogDebug, 0, "Directory Watcher successfully initiated");
  return true;
}
