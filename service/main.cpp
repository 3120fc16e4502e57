// ZSWService: runs the monitor service under systemd, or installs or removes it.
#include "platform/process/process_exit.h"
#include "platform/service/service_dispatcher.h"
#include "runtime/default_log_file.h"
#include "runtime/plx_log.h"
#include "service/command_line.h"
#include "service/launch_identification.h"
#include "service/service_host.h"
#include "service/service_installer.h"
#include "service/service_log.h"
#include "updater/updater_version.h"

int wmain(int argc, char** argv) {
  // Kept to the end of the process: monitor and updater threads may still hold ServiceLogger when
  // wmain clears it, and the process ends without tearing anything down.
  auto* serviceLog = new DefaultLogFile;
  ServiceLogger = serviceLog->service();
  plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogInfo, 0,
         "*********** ZSW Service Launched = %s ************", kZarvoJQUpdaterVersion);
  switch (ParseServiceCommand(argc, argv)) {
    case ServiceCommand::RunDispatcher:
      InstallProductLaunchHandling();
      RunServiceDispatcher();
      break;
    case ServiceCommand::Install: InstallService(); break;
    case ServiceCommand::Remove: RemoveService(); break;
    case ServiceCommand::Nothing: break;
  }
  ServiceLogger = nullptr;
  return 0;
}

// Monitor and updater threads may still run once the service has stopped: the process ends without
// static destructors, after its output is out.
int main(int argc, char** argv) {
  platform::prepareServiceControlSignals();
  platform::exitWithoutCleanup(wmain(argc, argv));
}
