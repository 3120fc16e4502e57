// What the full update tells the vendor's service about this machine before it asks for a newer
// client: the machine id, the calling program, the updater library, the client, the monitor
// service, the operating system and the client's embedded browser version. Filled once per update
// call; a value that cannot be found stays empty (a flag 0) and never fails the update.
#pragma once

#include "updater/os_info.h"
#include "zarvojq/updater.h"

#include <cstdint>
#include <string>

struct _PLXLoggingService;

struct ComponentEntry {
  std::string name;
  std::string version;        // four dotted numbers from the file's version note, or empty
  std::uint16_t isSigned = 0;  // 1: signed by an accepted signer
};

struct CFURequestData {
  std::string machineId;
  ComponentEntry host;    // the caller of the check
  ComponentEntry agent;   // "ZARVO_JQ_UPDATER": the updater library in the client folder
  ComponentEntry client;  // "ZARVO_JQ_CLIENT_APP"
  OSInfo os;
  std::string cefVersion;
  ComponentEntry zsw;  // "ZSWService": the monitor service's program in the client folder
};

// Fills `data` from the copied check request and the client executable `clientPath` the update
// chose (empty: no client installed). Lines go to "ZarvoJQUpdaterCFU"; a missing request or record
// is logged and fills nothing.
void prepareDataForCFU(const UpdaterRequest* request, CFURequestData* data, const std::string& clientPath,
                       _PLXLoggingService* log);
