// Where the product table and the process-start monitor plug into the service worker. The launch
// monitor installs its implementation before the dispatcher starts; without one the worker finds no
// product table, and its set-up fails.
#pragma once

#include <cstddef>
#include <memory>

class LaunchMonitorInterface {
 public:
  virtual ~LaunchMonitorInterface() = default;

  // A new worker starts with no check done (clears CheckDone).
  virtual void ClearCheckDone() = 0;

  // Loads the worker's own copy of the product table and returns the number of its entries; 0 for a
  // missing resource, an unreadable document or no row with an identifier.
  virtual std::size_t LoadProductInfo() = 0;

  // Starts the process-start monitor: it loads its own copy of the table and registers the
  // subscription, which stays until the process ends.
  virtual void StartProductLaunchMonitor() = 0;
};

// Installs `monitor` for the process and hands back the one it replaces. Install before the worker
// starts; the worker uses the installed one without a lock.
std::unique_ptr<LaunchMonitorInterface> InstallLaunchMonitor(std::unique_ptr<LaunchMonitorInterface> monitor);

// The installed monitor, or null.
LaunchMonitorInterface* InstalledLaunchMonitor();
