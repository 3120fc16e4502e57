// Health check of the installed client folder.
#pragma once

struct _PLXLoggingService;

class ZarvoJQClientHealthUtil {
 public:
  // The check's own logging reference (null: the default service).
  static void setLoggingService(_PLXLoggingService* service);

  static bool checkClient();
  static bool checkClientWithLauncher();
  static bool checkForUpdateData();
};
