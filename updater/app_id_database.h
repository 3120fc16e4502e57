// The application-identifier database: one table "KDRAppIDMap" of SAP codes with their application
// identifiers and initial versions, in "<Public Documents>/ZarvoJQData/ZarvoKDRAppIDMap.db".
// The operations answer the CCDResult codes of zarvojq/ccd.h and never log.
#pragma once

#include "serviceclient/app_id_entry.h"
#include "updater/ccd_service.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ccd {

// The database file's path; nothing is created.
std::string databasePath();

// A handle with an open connection, or null. The file is made when missing, never its folder; a path
// through a symbolic link is refused, and so is, for root, a file of another account or a folder
// that another account could change.
std::unique_ptr<CCDService> createService();

// Empties the table on a connection of its own.
int truncateTable();

// Empties the table (with truncateTable), makes it when missing and inserts one row per entry.
int setAllRecords(CCDService& service, const std::vector<AppIdEntry>& entries);

struct Lookup {
  int result;
  std::optional<AppIdEntry> row;  // the first row whose three texts are all present
};

// The rows of `sapCode`.
Lookup findKDRAppID(CCDService& service, const std::string& sapCode);

}  // namespace ccd
