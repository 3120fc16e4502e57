// The five CCD* entry points: argument checks and the records of the C interface. No exception crosses
// them.
#include "zarvojq/ccd.h"

#include "updater/app_id_database.h"

#include <memory>
#include <vector>

namespace {

bool hasAllTexts(const CCDAppIdEntry& entry) { return entry.sapCode && entry.initVersion && entry.appId; }

bool allEntriesComplete(const CCDAppIdEntry* entries, size_t count) {
  if (count > 0 && !entries) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!hasAllTexts(entries[i])) return false;
  }
  return true;
}

std::vector<AppIdEntry> ownedCopies(const CCDAppIdEntry* entries, size_t count) {
  std::vector<AppIdEntry> copies;
  copies.reserve(count);
  for (size_t i = 0; i < count; ++i) copies.push_back({entries[i].sapCode, entries[i].initVersion, entries[i].appId});
  return copies;
}

}  // namespace

CCDService* CCDServiceCreate(void) {
  try {
    return ccd::createService().release();
  } catch (...) {
    return nullptr;
  }
}

int32_t CCDServiceClose(CCDService* service) {
  if (!service) return CCDResult_NullArgument;
  std::unique_ptr<CCDService> owned(service);
  return owned->connection ? CCDResult_Success : CCDResult_NoConnection;
}

int32_t CCDTruncateCCDataTable(void) {
  try {
    return ccd::truncateTable();
  } catch (...) {
    return CCDResult_StatementFailed;
  }
}

int32_t CCDServiceSetAllRecords(CCDService* service, const CCDAppIdEntry* entries, size_t count) {
  if (!service || !allEntriesComplete(entries, count)) return CCDResult_NullArgument;
  try {
    return ccd::setAllRecords(*service, ownedCopies(entries, count));
  } catch (...) {
    return CCDResult_StatementFailed;
  }
}

int32_t CCDGetKDRAppID(CCDService* service, CCDAppIdEntry* entry) {
  if (!service || !entry || !entry->sapCode) return CCDResult_NullArgument;
  try {
    ccd::Lookup lookup = ccd::findKDRAppID(*service, entry->sapCode);
    if (lookup.row) {
      service->handedOut = std::move(*lookup.row);
      entry->appId = service->handedOut.appId.c_str();
      entry->initVersion = service->handedOut.initVersion.c_str();
    }
    return lookup.result;
  } catch (...) {
    return CCDResult_StatementFailed;
  }
}
