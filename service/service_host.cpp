#include "service/service_host.h"

#include "platform/service/service_dispatcher.h"
#include "platform/base/win_error.h"
#include "service/service_identity.h"
#include "service/zsw_service.h"

#include <cstdio>

void PrintUsage() {
  std::printf("Parameters:\n");
  std::printf(" -install  to install the service.\n");
  std::printf(" -remove   to remove the service.\n");
}

void RunServiceDispatcher() {
  PrintUsage();
  std::fflush(stdout);
  ZSWService service;
  ServiceInstance = &service;
  if (!platform::startServiceCtrlDispatcher(kServiceName, &CServiceBase::ServiceMain))
    std::printf("Service failed to run w/err %d\n", static_cast<int>(platform::lastError()));
  ServiceInstance = nullptr;
}
