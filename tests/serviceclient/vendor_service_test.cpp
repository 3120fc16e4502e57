// The vendor-service double as the service client meets it: every route answers its own document
// under the request's key, a scenario file and command-line rules choose the answers, and the
// package an update answer points at is served by GET with the checksum the answer gives.
#include "serviceclient/transport_status.h"
#include "tests/http/facade_client.h"
#include "tests/serviceclient/agent_fixture.h"
#include "tests/support/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

using zjqtest::Sent;

class VendorServiceTest : public zjqtest::AgentTest {};

// The value of `name="..."` in `document`.
std::string attribute(const std::string& document, const std::string& name) {
  std::size_t start = document.find(name + "=\"");
  if (start == std::string::npos) return "<missing " + name + ">";
  start += name.size() + 2;
  return document.substr(start, document.find('"', start) - start);
}

TEST_F(VendorServiceTest, EachRouteAnswersItsDocumentUnderTheRequestsKey) {
  struct Case {
    const char* path;
    const char* route;
    const char* answerStart;
  };
  const std::vector<Case> cases = {
      {"/server/services/update/v1", "update", "<response><update "},
      {"/server/services/consequence/appevents/v1", "appevents", "<InAppEventsResponse"},
      {"/server/services/machineevents/v1", "machineevents", "<MachineEventsResponse><wait>"},
      {"/server/services/clientconfiguration/v1", "clientconfiguration", "<response><kdrApps><kdrApp "},
  };
  std::unique_ptr<peers::VendorServicePeer> service = startService({}, &certs.trusted);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    std::string document = std::string("<request route=\"") + c.route + "\" />";
    Sent sent = sendRequest(service->url(c.path), directProxy(), 60, document);
    ASSERT_EQ(sent.status, kTransportDone);
    EXPECT_EQ(sent.decoded, kEnvelopeDone);
    EXPECT_TRUE(sent.plain.starts_with(c.answerStart)) << sent.plain;
    vendorservice::RecordedRequest recorded = service->requests().back();
    EXPECT_EQ(recorded.route, c.route);
    EXPECT_EQ(recorded.document, document);
  }
  Sent unknown = sendRequest(service->url("/server/services/unknown/v1"), directProxy());
  EXPECT_EQ(unknown.status, kTransportClientError);
  EXPECT_EQ(service->requests().size(), cases.size());  // only requests of its routes are recorded
}

TEST_F(VendorServiceTest, UpdateAnswerPointsAtThePackageItServes) {
  std::string package = work() + "/ZarvoJQClient-6.4.0.41.zip";
  std::string bytes(300000, '\0');
  std::mt19937 generator(11);
  for (char& byte : bytes) byte = static_cast<char>(generator());
  std::ofstream(package, std::ios::binary) << bytes;
  std::string scenario = work() + "/scenario.conf";
  std::ofstream(scenario) << "# the package, and identifiers for every sealed answer\n"
                             "package = " << package << "\n"
                             "guid = guid-from-file\n"
                             "machineevents = 503 none\n";
  // A command-line rule comes after the file's lines and replaces the same key.
  std::unique_ptr<peers::VendorServicePeer> service =
      startService({"machineevents = 200 default"}, &certs.trusted, scenario);

  Sent sent = sendRequest(service->url(zjqtest::kUpdatePath), directProxy());
  ASSERT_EQ(sent.status, kTransportDone);
  ASSERT_EQ(sent.decoded, kEnvelopeDone);
  std::string location = attribute(sent.plain, "location");
  EXPECT_EQ(location, service->url("/packages/ZarvoJQClient-6.4.0.41.zip"));
  EXPECT_EQ(attribute(sent.plain, "checksum"), zjqtest::sha1Of(bytes));
  EXPECT_EQ(zjqtest::storedValue("JQGUID"), "guid-from-file");

  zjqtest::RequestSpec get;
  get.url = location;
  zjqtest::Outcome fetched = zjqtest::fetch(get, zjqtest::SessionMode::Synchronous);
  ASSERT_TRUE(fetched.completed) << fetched.error;
  EXPECT_EQ(fetched.status, 200);
  EXPECT_TRUE(fetched.body == bytes);

  Sent events = sendRequest(service->url("/server/services/machineevents/v1"), directProxy());
  EXPECT_EQ(events.status, kTransportDone);
}

TEST_F(VendorServiceTest, AnUpdateAnswerWithoutPackageOffersNoUpdate) {
  std::unique_ptr<peers::VendorServicePeer> service = startService({}, &certs.trusted);
  Sent sent = sendRequest(service->url(zjqtest::kUpdatePath), directProxy());
  ASSERT_EQ(sent.decoded, kEnvelopeDone);
  EXPECT_EQ(attribute(sent.plain, "location"), "");
}

}  // namespace
