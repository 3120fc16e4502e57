// The road from a process-start event to the client's launcher: find the product launch among the
// running processes, have the updater check the installed client (mode 7), and when it is sound have
// the updater start the launcher as the interactive user (invocation type 6).
#pragma once

#include "platform/process/process_list.h"
#include "platform/sync/manual_reset_event.h"
#include "service/handled_launches.h"
#include "service/product_table.h"
#include "zarvojq/updater.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One running process.
struct ProcessEntry {
  std::uint32_t processId = 0;
  std::string exeName;            // the image path's last part; empty when the process cannot be read
  std::int64_t creationTime = 0;  // ms on the process clock (platform::processClockNowMs); 0 when unread
  std::string imagePath;
};

// The launch record: six texts, all empty until a launch is identified, and the program file the
// process runs, opened through the process, from which its version is read.
struct ProductLaunchInfo {
  std::string exeName;
  std::string leid;       // the matched row's identifier, or the one chosen of its two
  std::string imagePath;
  std::string locale;
  std::string fileVersion;
  std::string productCode;
  std::shared_ptr<const platform::UniqueFd> image;
};

// The launches acted upon; only launches after the program's start count.
extern HandledLaunchSet HandledLaunches;
// Set by OnClientUpdateCheckDone after it has written LastCheckStatus; setting it ends the current
// sleep of the wait for the callback. Never destroyed: a worker may still set it while the program ends.
extern platform::ManualResetEvent& CheckDone;
extern std::atomic<std::int32_t> LastCheckStatus;

// What the handling calls outside itself: the process list, the opening of a process's program file
// and the two updater exports. Tests install their own with SetLaunchHandlingCalls.
struct LaunchHandlingCalls {
  std::vector<platform::ProcessInfo> (*listProcesses)() = platform::listProcesses;
  platform::UniqueFd (*openProcessImage)(pid_t, std::int64_t, const std::string&) = platform::openProcessImage;
  std::int32_t (*getLatestJQApplication)(const UpdaterRequest*, UpdaterCallback) = Zarvo_JQ_GetLatestJQApplication;
  std::int32_t (*invokeApplication)(const InvocationRequest*) = Zarvo_JQ_InvokeApplication;
};

// Installs `calls` for every later handling and returns the ones they replace.
LaunchHandlingCalls SetLaunchHandlingCalls(const LaunchHandlingCalls& calls);

// Installs the process-start monitor whose events run OnProductLaunchDetected. The program calls it
// once, before the service dispatcher starts.
void InstallProductLaunchHandling();

// The monitor's sink callback: handles the launch with copies of the monitor's table and list.
void OnProductLaunchDetected();

// Identifies the launch and runs the check-then-invoke sequence for it; the updater status, or
// 0xFFFF when nothing was invoked. When the scan shows no launch left to act upon but another event's
// handling has acted upon one since it began, the processes are scanned again: that handling may have
// taken the launch this scan saw, for one this scan could not see yet.
std::int32_t HandleProductLaunch(ProductInfoTable table, ProductExeList exeList);

// The running processes (not sorted).
std::vector<ProcessEntry> EnumerateProcesses();

// Fills `launch` for the oldest listed process, of `processes` sorted oldest first, that is not among
// HandledLaunches and matches a row, and adds it there. The version is read from the program file the
// process runs, wherever its path leads in this process's mount namespace.
bool IdentifyLaunchedProduct(ProductLaunchInfo& launch, const std::vector<ProcessEntry>& processes,
                             const ProductInfoTable& table, const ProductExeList& exeList);

// The first row, in key order, for `key.exe` whose version is a proper character prefix of
// `key.version`; `key.version` becomes the row's version.
bool FindProductForProcess(const ProductInfoTable& table, ProductKey& key);

// Chooses one of the two identifiers of a "Parvel.exe" row by the file version (and, for version 11,
// by the installed edition); `identifier` becomes the chosen one.
bool SelectParvelLeid(std::string& identifier, const std::string& fileVersion);

// The pieces of `text` split on ","; true for exactly two.
bool SplitLeidPair(const std::string& text, std::vector<std::string>& pieces);

// 1 or 2: the installed edition, found by the editions' upgrade codes and markers; 255 for none.
int GetParvelEditionFromInstaller();

// The service account's locale as "language_COUNTRY" (for instance en_US), from LC_ALL, LC_MESSAGES
// or LANG; "language_" without a country; empty when none of them names a language.
std::string GetUserLocaleName();

// Under the "InvokeJQFromZSKSemaphore" semaphore: the mode-7 check, and the wait for its callback when
// it answered 258; then, when the check's status is 0, the invocation of `type` for the launch.
std::int32_t CheckUpdateAndInvokeClient(std::int32_t type, ProductLaunchInfo launch);

// The check's completion callback (on the updater's worker thread).
void OnClientUpdateCheckDone(std::int32_t status);
