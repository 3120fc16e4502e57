// Install-status events of the full update: each step it reaches leaves a record in the store under
// the event's name (a subdomain of its own), and the time it was saved under
// "PelkinInstallationEventTimestamps". A later event of the same name overwrites the earlier one key
// by key. Store failures are ignored.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char kEventPreDownload[] = "preDownload";
inline constexpr char kEventPostSelfUpdate[] = "postSelfUpdate";
inline constexpr char kEventStatusStarted[] = "started";
inline constexpr char kEventStatusSucceeded[] = "successfull";  // the spelling the service knows
inline constexpr char kEventStatusFailed[] = "failed";
inline constexpr char kEventCauseNone[] = "none";
inline constexpr char kEventCauseDownloadFailed[] = "zipDownloadFailed";
inline constexpr char kEventCauseChecksumMismatch[] = "zipChecksumMismatch";
inline constexpr char kEventCauseUnzipFailed[] = "fileUnzippingFailed";
inline constexpr char kEventCauseMoveFailed[] = "moveFileFailed";

inline constexpr char kEventTimestampSubdomain[] = "PelkinInstallationEventTimestamps";

// The seven texts of one event, in the order the machine-events request sends them.
struct InstallEventRecord {
  std::string zskversion;  // file version of the client folder's "ZSKService.exe", or empty
  std::string installer;   // "ZSK"
  std::string event;
  std::string status;
  std::string cause;
  std::string source;  // always empty
  std::string systemErrorCode;  // signed decimal

  // Sets zskversion, cause, installer, source, status and systemErrorCode, in that order, in the
  // subdomain named by `event`.
  void writeToStore() const;
};

// Fills all seven fields; a null name, status or cause becomes the empty text.
void fillInstallEvent(InstallEventRecord& record, const char* name, const char* status, const char* cause,
                      std::int32_t systemError);

// Stores the event `name` and its save time; nothing at all when `name`, `status` or `cause` is null.
void recordInstallEvent(const char* name, const char* status, const char* cause, std::int32_t systemError);

// Stores the current time in milliseconds under "<name>_SaveTimestamp"; nothing for a null name.
void saveInstallEventTimestamp(const char* name);

// The file version of <Common Files>/Zarvo/ZarvoJQClient/ZSKService.exe; empty when unreadable.
std::string getZSKServiceVersion();
