// The entry the full update unpacks the client package with. Logs under "ZarvoJQZipWrapper".
#pragma once

#include <string>

struct _PLXLoggingService;

class ZarvoJQZipWrapper {
 public:
  // The wrapper's own logging reference (null: the default service).
  static void setLoggingService(_PLXLoggingService* service);

  // Unpacks the zip package `packagePath` below `targetFolder` (made when missing); true when every
  // entry was written. What is written before a failure stays.
  static bool unzipFile(const std::string& packagePath, const std::string& targetFolder);
};
