#include "updater/machine_id.h"

#include "platform/base/machine_id.h"
#include "platform/uuid/uuid_text.h"
#include "runtime/kv_store.h"

namespace {

constexpr char kSubdomain[] = "DummyGUIDSubdomain";
constexpr char kKey[] = "DummyGUIDKey";
constexpr char kMadeUpPrefix[] = "DUMMY_MID_";
constexpr char kFallback[] = "DUMMY_FALLBACK_MID";
constexpr std::size_t kStoredIdBufferBytes = 64;

}  // namespace

MachineIdSources MachineIdSources::system() { return {platform::applicationMachineId, platform::newUuidText}; }

std::string getMachineId(const MachineIdSources& sources) {
  std::string id = sources.platformId();
  if (!id.empty()) return id;
  id = readDummyMachineId();
  if (!id.empty()) return id;
  return createDummyMachineId(sources.newUuid);
}

std::string readDummyMachineId() {
  PlxStoreReference store(plxGetStore(nullptr));
  return plxStoreGetText(store.get(), kKey, kSubdomain, kStoredIdBufferBytes).value_or("");
}

std::string createDummyMachineId(std::string (*newUuid)()) {
  std::string uuid = newUuid();
  if (uuid.empty()) return kFallback;
  std::string id = kMadeUpPrefix + uuid;
  PlxStoreReference store(plxGetStore(nullptr));
  plxStoreSetValue(store.get(), id.c_str(), kKey, kSubdomain, true);
  return id;
}
