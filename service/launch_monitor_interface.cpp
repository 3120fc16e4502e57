#include "service/launch_monitor_interface.h"

#include <atomic>

namespace {

std::unique_ptr<LaunchMonitorInterface>& installedMonitor() {
  static auto* monitor = new std::unique_ptr<LaunchMonitorInterface>;  // kept to the end: threads use it
  return *monitor;
}

std::atomic<LaunchMonitorInterface*> gInstalled{nullptr};

}  // namespace

std::unique_ptr<LaunchMonitorInterface> InstallLaunchMonitor(
    std::unique_ptr<LaunchMonitorInterface> monitor) {
  gInstalled = monitor.get();
  std::swap(installedMonitor(), monitor);
  return monitor;
}

LaunchMonitorInterface* InstalledLaunchMonitor() { return gInstalled; }
