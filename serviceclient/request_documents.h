// The request documents of the session's requests, printed by TinyXML (declaration "1.0", "utf-8",
// standalone "yes"; four spaces of indent, "\n"). An element without text holds an empty text, so it
// is printed with a start and an end tag; a NULL attribute text is written as an empty value. Each
// builder answers the document, or "" when it could not be built.
#pragma once

#include "zarvojq/tyx.h"

#include <string>

// Root "request": "machineId" (left out when empty), "client", "agent", "host", "os", "cefversion"
// (left out when empty), "zsw". The caller has checked the required entries.
std::string buildClientAppRequestXML(const ClientAppRequest& request);

// Root "InAppEventsData": "machineId", then one "leid" per entry with one "EventKey" per event that
// has a key.
std::string buildInAppEventsXML(const InAppEventsRequest& request);

// Root "MachineEventsData": "machineId", "os", then "ProductLaunchEventData" and
// "InstallationStatusEventData" when their lists are not NULL. `request.os` is not NULL.
std::string buildMachineEventsXML(const MachineEventsRequest& request);

// Root "request": "machineId" and "query" with the attribute "type".
std::string buildClientConfigurationXML(const ClientConfigurationRequest& request);
