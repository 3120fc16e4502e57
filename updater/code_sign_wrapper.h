// Code-signature check of the client's executables.
#pragma once

#include <string>
#include <vector>

struct _PLXLoggingService;

class ZarvoJQCodeSignWrapper {
 public:
  // The check's own logging reference (null: the default service).
  static void setLoggingService(_PLXLoggingService* service);

  // True when the file carries a valid, time-stamped signature of one of the built-in signer names.
  static bool verifySelfSigned(const std::string& path);
};
