#include "serviceclient/request_ids.h"

#include "platform/uuid/uuid_text.h"
#include "runtime/kv_store.h"
#include "runtime/plx_object.h"

namespace {

constexpr const char* kSubdomain = "PelkinDataUploadV2";
constexpr const char* kClientIdKey = "JQGUID";
constexpr const char* kReplayIdKey = "JQReplayID";
constexpr std::size_t kValueBufferBytes = 64;

// The value, or "" when it cannot be read (missing, too long, or no store).
std::string readValue(_PLXStore* store, const char* key) {
  return plxStoreGetText(store, key, kSubdomain, kValueBufferBytes).value_or("");
}

}  // namespace

std::string NewGuidString() { return platform::newUuidText(); }

UploadIds GetOrCreateUploadIds() {
  PlxStoreReference store(plxGetStore(nullptr));
  UploadIds ids;
  ids.clientId = readValue(store.get(), kClientIdKey);
  if (ids.clientId.empty()) {
    ids.clientId = NewGuidString();
    SaveUploadIds(ids);
    return ids;
  }
  ids.replayId = readValue(store.get(), kReplayIdKey);
  return ids;
}

void SaveUploadIds(const UploadIds& ids) {
  PlxStoreReference store(plxGetStore(nullptr));
  if (!ids.clientId.empty()) plxStoreSetValue(store.get(), ids.clientId.c_str(), kClientIdKey, kSubdomain, true);
  if (!ids.replayId.empty()) plxStoreSetValue(store.get(), ids.replayId.c_str(), kReplayIdKey, kSubdomain, true);
}
