// ZSWService: runs the monitor service under systemd, or installs or removes it.
#include "platform/service_dispatcher.h"
#include "runtime/default_log_file.h"
#include "runtime/plx_log.h"
#include "service/command_line.h"
#include "service/service_host.h"
#include "service/service_installer.h"
#include "service/service_log.h"
#include "updater/updater_version.h"

#include <unistd.h>

#include <cstdio>

int wmain(int argc, char** argv) {
  DefaultLogFile serviceLog;
  ServiceLogger = serviceLog.service();
  plxLog(ServiceLogger, kDirectoryWatcherComponent, kPlxLogInfo, 0,
         "*********** ZSW Service Launched = %s ************", kZarvoJQUpdaterVersion);
  switch (ParseServiceCommand(argc, argv)) {
    case ServiceCommand::RunDispatcher: RunServiceDispatcher(); break;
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
  int exitCode = wmain(argc, argv);
  std::fflush(nullptr);
  _exit(exitCode);
}
