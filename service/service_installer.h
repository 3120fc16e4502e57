// The console actions that register the service with the manager and take it away again; their
// results go to standard output.
//
// Settings: service.startOnInstall (1: start the service once it is enabled; never on an offline
// root, service.systemctlRoot), service.removePollMs
// (1000, the pause between the status queries while a removed service stops).
#pragma once

void InstallService();
void RemoveService();
