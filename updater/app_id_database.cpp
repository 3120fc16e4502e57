#include "updater/app_id_database.h"

#include "platform/files/file_owner.h"
#include "platform/files/folder_walk.h"
#include "platform/files/folders.h"
#include "zarvojq/ccd.h"

namespace ccd {
namespace {

constexpr const char* kFolderName = "ZarvoJQData";
constexpr const char* kFileName = "ZarvoKDRAppIDMap.db";
// The folder lies where other accounts may write: a link anywhere in the path is not followed.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS KDRAppIDMap (SAPCode TEXT, KDRAppID TEXT, Version TEXT)";
constexpr const char* kDeleteRows = "DELETE FROM KDRAppIDMap";
constexpr const char* kCompact = "VACUUM";
constexpr const char* kInsertRow =
    "INSERT INTO KDRAppIDMap (SAPCode, KDRAppID, Version) VALUES (:sapCode, :appId, :initVersion)";
constexpr const char* kSelectRows = "SELECT SAPCode, KDRAppID, Version FROM KDRAppIDMap WHERE SAPCode = :sapCode";
enum SelectColumn { kSapCodeColumn, kAppIdColumn, kVersionColumn };

std::string databaseFolder() { return platform::folderPath(platform::Folder::PublicDocuments) + "/" + kFolderName; }

// Root keeps to a folder no other account can change, as for the public input copies: every level
// reached without a link and trusted.
bool folderRefusedByRoot(const std::string& folder) {
  if (!platform::isSystemAccount()) return false;
  std::optional<platform::OpenFolder> open = platform::walkToFolder(folder, {});
  return !open || !platform::isTrustedFolder(open->info);
}

bool fileRefusedByRoot(const std::string& path) {
  return platform::isSystemAccount() && platform::ownedByAnotherAccount(path);
}

int insertRows(sqlite::Connection& connection, const std::vector<AppIdEntry>& entries) {
  sqlite::Statement insert(connection, kInsertRow);
  for (const AppIdEntry& entry : entries) {
    bool bound = insert.bindText(":sapCode", entry.sapCode) == SQLITE_OK &&
                 insert.bindText(":appId", entry.appId) == SQLITE_OK &&
                 insert.bindText(":initVersion", entry.initVersion) == SQLITE_OK;
    if (!bound || insert.step() != SQLITE_DONE) return CCDResult_StatementFailed;
    insert.reset();
  }
  return CCDResult_Success;
}

bool rowIsComplete(const sqlite::Statement& row) {
  return !row.columnIsNull(kSapCodeColumn) && !row.columnIsNull(kAppIdColumn) && !row.columnIsNull(kVersionColumn);
}

}  // namespace

std::string databasePath() { return databaseFolder() + "/" + kFileName; }

std::unique_ptr<CCDService> createService() {
  if (folderRefusedByRoot(databaseFolder())) return nullptr;
  std::string path = databasePath();
  // A connection whose open failed still holds SQLite's handle; it is closed with the service.
  auto service = std::make_unique<CCDService>(sqlite::Connection(path, kOpenFlags));
  // The file exists once the open succeeded, so it is judged as the connection found it.
  if (!service->connection || fileRefusedByRoot(path)) return nullptr;
  return service;
}

int truncateTable() {
  std::unique_ptr<CCDService> own = createService();
  if (!own) return CCDResult_NoConnection;
  bool deleted = own->connection.execute(kDeleteRows) == SQLITE_OK;
  bool compacted = own->connection.execute(kCompact) == SQLITE_OK;
  return deleted && compacted ? CCDResult_Success : CCDResult_StatementFailed;
}

int setAllRecords(CCDService& service, const std::vector<AppIdEntry>& entries) {
  if (!service.connection) return CCDResult_NoConnection;
  // On a new file the table is missing and the emptying fails; either way the table is made next.
  truncateTable();
  service.connection.execute(kCreateTable);
  return insertRows(service.connection, entries);
}

Lookup findKDRAppID(CCDService& service, const std::string& sapCode) {
  if (!service.connection) return {CCDResult_NoConnection, std::nullopt};
  if (sapCode.size() > CCD_SAP_CODE_MAX_LENGTH) return {CCDResult_SapCodeTooLong, std::nullopt};
  sqlite::Statement select(service.connection, kSelectRows);
  if (select.bindText(":sapCode", sapCode) != SQLITE_OK) return {CCDResult_StatementFailed, std::nullopt};
  // Every row is read before the answer, so a query that fails part way answers 2 whatever came first.
  bool anyRow = false;
  std::optional<AppIdEntry> complete;
  int step;
  while ((step = select.step()) == SQLITE_ROW) {
    anyRow = true;
    if (complete || !rowIsComplete(select)) continue;
    complete = AppIdEntry{std::string(select.columnText(kSapCodeColumn)),
                          std::string(select.columnText(kVersionColumn)),
                          std::string(select.columnText(kAppIdColumn))};
  }
  if (step != SQLITE_DONE) return {CCDResult_StatementFailed, std::nullopt};
  if (!anyRow) return {CCDResult_NoRecord, std::nullopt};
  return {CCDResult_Success, std::move(complete)};
}

}  // namespace ccd
