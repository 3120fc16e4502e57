// Health check of the installed client folder: are the client's runtime files, its messaging, database
// and installer libraries, the launcher and the system's own two programs present, and do the files
// that must be signed carry an accepted signature? Only reads the file system; every failing file is
// logged at level 4 under "ZarvoJQClientHealthUtil".
#pragma once

#include <string>

struct _PLXLoggingService;

class ZarvoJQClientHealthUtil {
 public:
  // The check's own logging reference (null: the default service).
  static void setLoggingService(_PLXLoggingService* service);

  // <Common Files>/Zarvo/ZarvoJQClient; the common files folder is created when missing, the client
  // folder never.
  static std::string getClientFolder();

  // Check sets over the client folder; each stops at its first failing member.
  // checkClient: runtime files and locales, messaging libraries, sqlite wrapper.
  static bool checkClient();
  // checkClient, then the launcher with its signature.
  static bool checkClientWithLauncher();
  // Messaging libraries, sqlite wrapper, signed service and invoker programs, installer libraries and
  // the launcher's presence; neither the runtime files nor the locales.
  static bool checkForUpdateData();

  // Single checks of `folder` (a client folder).
  static bool checkCEFFiles(const std::string& folder);  // eleven runtime files, then the locales
  static bool checkLocaleFiles(const std::string& folder);
  static bool checkMessagingLibraries(const std::string& folder);
  static bool checkSqliteWrapper(const std::string& folder);
  static bool checkServiceExecutable(const std::string& folder);
  static bool checkInvokerUtility(const std::string& folder);
  static bool checkInstallerLibraries(const std::string& folder);
  static bool checkLauncherPresent(const std::string& folder);
  static bool checkLauncherSigned(const std::string& folder);

  // True when folder/name exists (a folder of that name counts) and, when `needsSignature`, passes the
  // code-signature check with no accepted names beyond the built-in ones.
  static bool fileExistsAndSigned(const std::string& folder, const std::string& name, bool needsSignature);
};
