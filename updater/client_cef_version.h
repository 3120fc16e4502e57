// The embedded browser's version that the update request reports.
#pragma once

#include <string>

struct _PLXLoggingService;

// When the client folder's browser runtime files and locales are complete, `version` becomes the file
// version of its "libcef.dll" (empty when unreadable); otherwise a line under "ZarvoJQUpdaterCFU"
// says so and `version` stays.
void checkClientCEFFiles(_PLXLoggingService* log, std::string& version);
