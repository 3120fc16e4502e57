#include "serviceclient/request_ids.h"

#include "tests/serviceclient/service_client_fixture.h"

#include <regex>

namespace {

using zjqtest::storeValue;
using zjqtest::storedValue;
using zjqtest::ServiceClientTest;

const std::regex kGuidText("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");

using RequestIdsTest = ServiceClientTest;

TEST_F(RequestIdsTest, FirstUseCreatesAndStoresOnlyTheClientIdentifierThenReusesIt) {
  UploadIds first = GetOrCreateUploadIds();
  EXPECT_TRUE(std::regex_match(first.clientId, kGuidText)) << first.clientId;
  EXPECT_EQ(first.replayId, "");
  EXPECT_EQ(storedValue("JQGUID"), first.clientId);
  EXPECT_EQ(storedValue("JQReplayID"), std::nullopt);

  UploadIds again = GetOrCreateUploadIds();
  EXPECT_EQ(again.clientId, first.clientId);
  EXPECT_NE(NewGuidString(), NewGuidString());
}

TEST_F(RequestIdsTest, StoredValuesShorterThanSixtyFourCharactersAreReusedLongerOnesReplaced) {
  const std::string fits(63, 'g');
  const std::string tooLong(64, 'g');
  storeValue("JQGUID", fits);
  storeValue("JQReplayID", fits);
  UploadIds kept = GetOrCreateUploadIds();
  EXPECT_EQ(kept.clientId, fits);
  EXPECT_EQ(kept.replayId, fits);

  storeValue("JQGUID", tooLong);
  storeValue("JQReplayID", tooLong);
  UploadIds replaced = GetOrCreateUploadIds();
  EXPECT_TRUE(std::regex_match(replaced.clientId, kGuidText)) << replaced.clientId;
  EXPECT_EQ(replaced.replayId, "");
  EXPECT_EQ(storedValue("JQGUID"), replaced.clientId);
  EXPECT_EQ(storedValue("JQReplayID"), tooLong);  // only the new client identifier is written
}

TEST_F(RequestIdsTest, EmptyValuesNeverClearStoredOnes) {
  storeValue("JQGUID", "client-1");
  storeValue("JQReplayID", "replay-1");
  SaveUploadIds({"client-2", ""});
  EXPECT_EQ(storedValue("JQGUID"), "client-2");
  EXPECT_EQ(storedValue("JQReplayID"), "replay-1");
  SaveUploadIds({"", "replay-2"});
  EXPECT_EQ(storedValue("JQGUID"), "client-2");
  EXPECT_EQ(storedValue("JQReplayID"), "replay-2");

  storeValue("JQGUID", "");
  UploadIds fresh = GetOrCreateUploadIds();  // an empty stored client identifier counts as missing
  EXPECT_TRUE(std::regex_match(fresh.clientId, kGuidText)) << fresh.clientId;
  EXPECT_EQ(fresh.replayId, "");
}

}  // namespace
