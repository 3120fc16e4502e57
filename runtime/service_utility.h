// Stops a service together with the services that depend on it, and removes it. Every step writes a
// line with the component "ZarvoJQServiceUtilityLog".
//
// Settings (milliseconds): serviceUtility.stopTimeoutMs (30000) the limit of all waits of one call,
// serviceUtility.minimumPollMs (1000) and serviceUtility.maximumPollMs (10000) the bounds of a poll,
// serviceUtility.finalPauseMs (5000) the pause after the last step once the service was opened.
#pragma once

#include <string>

struct _PLXLoggingService;

// Returns after the service is deleted or a step failed; failures are only logged.
void StopAndDeleteService(const std::string& serviceName);

// Stops the active services that depend on `serviceName`; true when all of them stopped.
bool StopDependentServices(const std::string& serviceName);

// The logging service the utility writes through (null: the process's default one).
void SetServiceUtilityLoggingService(_PLXLoggingService* service);
