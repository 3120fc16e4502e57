// The machine identifier of the update request: the platform's derived id, else one made up once and
// kept in the store.
#include "updater/machine_id.h"

#include "platform/base/machine_id.h"
#include "platform/uuid/uuid_text.h"
#include "tests/platform/forked_child.h"
#include "tests/support/sandbox.h"
#include "tests/updater/store_values.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

namespace {

constexpr char kSubdomain[] = "DummyGUIDSubdomain";
constexpr char kKey[] = "DummyGUIDKey";

std::string noPlatformId() { return {}; }
std::string noUuid() { return {}; }
std::string fixedUuid() { return "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"; }

const MachineIdSources kStoreOnly{noPlatformId, fixedUuid};

bool isLowerHex(const std::string& text) {
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string rawMachineId() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  std::getline(in, id);
  return id;
}

class MachineIdTest : public ::testing::Test {
 protected:
  zjqtest::Sandbox sandbox_;
};

TEST_F(MachineIdTest, ThePlatformIdIsStableAndNeverTheRawMachineId) {
  std::string raw = rawMachineId();
  if (raw.empty()) GTEST_SKIP() << "this machine has no /etc/machine-id to derive an id from";
  ASSERT_EQ(raw.size(), 32u);
  std::string id = getMachineId();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_TRUE(isLowerHex(id)) << id;
  EXPECT_NE(id, raw);
  EXPECT_EQ(id.find(raw), std::string::npos);
  EXPECT_EQ(id, platform::applicationMachineId());
  EXPECT_EQ(getMachineId(), id) << "a second call";
  zjqtest::ForkedChild child([&] { return getMachineId() == id ? 0 : 1; });
  EXPECT_EQ(child.wait(), 0) << "another process";
  EXPECT_EQ(zjqtest::storedSubdomains(), std::vector<std::string>{}) << "a platform id is not stored";
}

TEST_F(MachineIdTest, WithoutAPlatformIdOneIsMadeUpOnceAndKept) {
  std::string id = getMachineId({noPlatformId, platform::newUuidText});
  ASSERT_TRUE(id.starts_with("DUMMY_MID_")) << id;
  std::string uuid = id.substr(10);
  ASSERT_EQ(uuid.size(), 36u);
  for (std::size_t dash : {8, 13, 18, 23}) EXPECT_EQ(uuid[dash], '-') << uuid;
  std::string digits = uuid;
  std::erase(digits, '-');
  EXPECT_TRUE(digits.size() == 32 && isLowerHex(digits)) << uuid;
  EXPECT_EQ(zjqtest::storedText(kSubdomain, kKey), id);

  EXPECT_EQ(getMachineId({noPlatformId, platform::newUuidText}), id) << "a second call reads the store";
  zjqtest::ForkedChild child([&] { return getMachineId({noPlatformId, noUuid}) == id ? 0 : 1; });
  EXPECT_EQ(child.wait(), 0) << "another process of the account";
  EXPECT_EQ(readDummyMachineId(), id);
}

TEST_F(MachineIdTest, AStoredValueThatIsEmptyOrTooLongIsReplaced) {
  for (const std::string& stored : {std::string(), std::string(64, 'x')}) {
    SCOPED_TRACE(stored.size());
    zjqtest::storeText(kSubdomain, kKey, stored);
    EXPECT_EQ(readDummyMachineId(), "");
    EXPECT_EQ(getMachineId(kStoreOnly), std::string("DUMMY_MID_") + fixedUuid());
    EXPECT_EQ(zjqtest::storedText(kSubdomain, kKey), std::string("DUMMY_MID_") + fixedUuid());
  }
}

TEST_F(MachineIdTest, WithoutAUuidTheFallbackIsGivenAndNothingStored) {
  EXPECT_EQ(getMachineId({noPlatformId, noUuid}), "DUMMY_FALLBACK_MID");
  EXPECT_EQ(zjqtest::storedSubdomains(), std::vector<std::string>{});
  zjqtest::storeText(kSubdomain, kKey, "");
  EXPECT_EQ(createDummyMachineId(noUuid), "DUMMY_FALLBACK_MID");
  EXPECT_EQ(zjqtest::storedText(kSubdomain, kKey), "") << "the stored value stays as it was";
}

}  // namespace
