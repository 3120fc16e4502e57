#include "updater/client_health_util.h"

#include "platform/files/folders.h"
#include "runtime/locale_packs.h"
#include "runtime/logging_reference.h"
#include "runtime/plx_log.h"
#include "runtime/vosk_files.h"
#include "updater/client_paths.h"
#include "updater/code_sign_wrapper.h"

#include <optional>
#include <span>

namespace {

constexpr const char* kComponent = "ZarvoJQClientHealthUtil";

LoggingReference healthLogging;

void logFailure(const char* message) {
  healthLogging.log(kComponent, kPlxLogInfo, "%s", message);
}

// One file of a check and the line written when it fails.
struct RequiredFile {
  const char* name;
  const char* message;
};

constexpr RequiredFile kCefFiles[] = {
    {"libcef.dll", "libcef.dll is missing"},
    {"cef.pak", "cef.pak is missing"},
    {"cef_100_percent.pak", "cef100percent.pak is missing"},
    {"cef_200_percent.pak", "cef200percent.pak is missing"},
    {"d3dcompiler_47.dll", "d3dcompiler47.dll is missing"},
    {"devtools_resources.pak", "devtoolresource.pak is missing"},
    {"icudtl.dat", "icudtl.dat is missing"},
    {"libEGL.dll", "libegl.dll is missing"},
    {"libGLESv2.dll", "libglev2.dll is missing"},
    {"Zarvo Solvane Helper.exe", "Zarvo Solvane Helper.exe is missing"},
    {"pdf.dll", "pdf.dll is missing"},
};

constexpr RequiredFile kMessagingLibraries[] = {
    {"BrakkenMessage5.dll", "BrakkenMessage5 library is missing"},
    {"BrakkenControl.dll", "BrakkenControl lib is missing"},
};

// Tested for existence only, whatever their messages say.
constexpr RequiredFile kInstallerLibraries[] = {
    {"QVPIM.dll", "QVPIM.dll is missing or unsigned"},
    {"QVHelper.exe", "QVHelper.exe is missing or unsigned"},
    {"QVUWP.dll", "QVUWP.dll is missing or unsigned"},
};

constexpr RequiredFile kServiceExecutable = {"ZSWService.exe", "ZSWService is missing or unsigned"};
constexpr RequiredFile kInvokerUtility = {"ZJQInvokerUtility.exe", "Invoker utility is missing or unsigned"};

constexpr const char* kLauncherName = "Zarvo Solvane Launcher.exe";
constexpr const char* kLocaleFolderName = "locales";
constexpr const char* kSqliteWrapperName = "jqsqlitewrapper.dll";

std::string pathIn(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Only the built-in signer names count; revocation data comes from the cache.
bool signedByAcceptedSigner(const std::string& path) {
  return ZarvoJQCodeSignWrapper::verifyFileSignature({}, path);
}

// Tests every file, even after a failure, and writes one line per failing file.
bool checkEveryFile(const std::string& folder, std::span<const RequiredFile> files, bool needsSignature) {
  bool allPassed = true;
  for (const RequiredFile& file : files) {
    if (!ZarvoJQClientHealthUtil::fileExistsAndSigned(folder, file.name, needsSignature)) {
      logFailure(file.message);
      allPassed = false;
    }
  }
  return allPassed;
}

bool checkOneFile(const std::string& folder, const RequiredFile& file, bool needsSignature) {
  return checkEveryFile(folder, std::span<const RequiredFile>(&file, 1), needsSignature);
}

}  // namespace

void ZarvoJQClientHealthUtil::setLoggingService(_PLXLoggingService* service) {
  healthLogging.set(service);
}

std::string ZarvoJQClientHealthUtil::getClientFolder() {
  std::optional<std::string> commonFiles = vosk::getKnownFolderPath(vosk::kFolderCommonProgramFiles);
  std::string base = commonFiles ? *commonFiles : platform::folderPath(platform::Folder::CommonFiles);
  return base + "/Zarvo/" + ZarvoJQClientPaths::kClientFolderName;
}

bool ZarvoJQClientHealthUtil::fileExistsAndSigned(const std::string& folder, const std::string& name,
                                                  bool needsSignature) {
  std::string path = pathIn(folder, name);
  if (!ZarvoJQClientPaths::pathExists(path)) return false;
  if (!needsSignature) return true;
  return signedByAcceptedSigner(path);
}

bool ZarvoJQClientHealthUtil::checkLocaleFiles(const std::string& folder) {
  std::string locales = pathIn(folder, kLocaleFolderName);
  if (!ZarvoJQClientPaths::pathExists(locales)) return false;
  for (std::string_view name : kClientLocalePacks) {
    if (!ZarvoJQClientPaths::pathExists(pathIn(locales, std::string(name)))) return false;
  }
  return true;
}

bool ZarvoJQClientHealthUtil::checkCEFFiles(const std::string& folder) {
  bool filesPresent = checkEveryFile(folder, kCefFiles, false);
  if (!checkLocaleFiles(folder)) {
    logFailure("One or more locale files are missing");
    return false;
  }
  return filesPresent;
}

bool ZarvoJQClientHealthUtil::checkMessagingLibraries(const std::string& folder) {
  return checkEveryFile(folder, kMessagingLibraries, false);
}

bool ZarvoJQClientHealthUtil::checkSqliteWrapper(const std::string& folder) {
  // The x64 copy is looked at only when the win32 copy is there.
  if (ZarvoJQClientPaths::pathExists(pathIn(pathIn(folder, "win32"), kSqliteWrapperName)) &&
      ZarvoJQClientPaths::pathExists(pathIn(pathIn(folder, "x64"), kSqliteWrapperName)))
    return true;
  logFailure("jqsqlitewrapperdll is missing");
  return false;
}

bool ZarvoJQClientHealthUtil::checkServiceExecutable(const std::string& folder) {
  return checkOneFile(folder, kServiceExecutable, true);
}

bool ZarvoJQClientHealthUtil::checkInvokerUtility(const std::string& folder) {
  return checkOneFile(folder, kInvokerUtility, true);
}

bool ZarvoJQClientHealthUtil::checkInstallerLibraries(const std::string& folder) {
  return checkEveryFile(folder, kInstallerLibraries, false);
}

bool ZarvoJQClientHealthUtil::checkLauncherPresent(const std::string& folder) {
  constexpr RequiredFile kLauncher = {
      kLauncherName, "jqclientlauncherapp is missing/unsigned from the ZarvoJQClient folder"};
  return checkOneFile(folder, kLauncher, false);
}

bool ZarvoJQClientHealthUtil::checkLauncherSigned(const std::string& folder) {
  std::string launcher = pathIn(folder, kLauncherName);
  if (!ZarvoJQClientPaths::pathExists(launcher)) {
    logFailure("jqclientlauncherapp is missing from the ZarvoJQClient folder");
    return false;
  }
  if (!signedByAcceptedSigner(launcher)) {
    logFailure("jqclientlauncher app is not properly signed");
    return false;
  }
  return true;
}

bool ZarvoJQClientHealthUtil::checkClient() {
  std::string folder = getClientFolder();
  return checkCEFFiles(folder) && checkMessagingLibraries(folder) && checkSqliteWrapper(folder);
}

bool ZarvoJQClientHealthUtil::checkClientWithLauncher() {
  return checkClient() && checkLauncherSigned(getClientFolder());
}

bool ZarvoJQClientHealthUtil::checkForUpdateData() {
  std::string folder = getClientFolder();
  return checkMessagingLibraries(folder) && checkSqliteWrapper(folder) && checkServiceExecutable(folder) &&
         checkInvokerUtility(folder) && checkInstallerLibraries(folder) && checkLauncherPresent(folder);
}
