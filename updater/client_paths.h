// Where the client lives: <Common Files>/Zarvo/ZarvoJQClient, or for mode 1 the folder of the loaded
// updater library. Every operation logs under "ZarvoJQUpdater" and answers empty on failure.
#pragma once

#include <string>

struct _PLXLoggingService;

namespace ZarvoJQClientPaths {

inline constexpr char kClientFolderName[] = "ZarvoJQClient";
inline constexpr char kClientExecutableName[] = "ZarvoJQClient.exe";
inline constexpr char kClientLauncherName[] = "Zarvo Solvane Launcher.exe";
inline constexpr char kPackageFileName[] = "ZarvoJQClient.zip";
inline constexpr char kUpdaterModuleName[] = "libZarvoJQUpdater.so";
inline constexpr char kServiceProgramName[] = "ZSWService.exe";           // the monitor service
inline constexpr char kIntegrityServiceProgramName[] = "ZSKService.exe";  // the older integrity service

// The existence test of the client's files: the path's wide form and the access test; a path that is
// no UTF-8 text counts as missing.
bool pathExists(const std::string& path);

// <Common Files>/Zarvo, created when missing.
std::string makerFolder(_PLXLoggingService* log);

// The maker folder + "/ZarvoJQClient" (created when missing), or with `fromModule` the folder of the
// loaded updater library (empty when it is not loaded).
std::string clientFolder(_PLXLoggingService* log, bool fromModule);

// The client executable in the client folder; empty when it does not exist.
std::string clientInstallPath(_PLXLoggingService* log, bool fromModule);

// The launcher in the installed client folder; empty when it does not exist.
std::string clientLauncherInstallPath(_PLXLoggingService* log);

// The package file's path, whether it exists or not.
std::string clientDownloadPath(_PLXLoggingService* log);

}  // namespace ZarvoJQClientPaths
