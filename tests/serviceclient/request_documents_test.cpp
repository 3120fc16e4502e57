// The request documents as the builders print them, compared with documents built by TinyXML.
#include "serviceclient/request_documents.h"

#include "tests/serviceclient/sample_requests.h"

#include <gtest/gtest.h>

namespace {

using zjqtest::ExpectedDocument;
using zjqtest::treeDifference;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n";

TEST(RequestDocumentsTest, TheUpdateRequestHoldsItsEntriesInOrder) {
  struct Case {
    const char* name;
    const char* machineId;
    const char* cefVersion;
    const char* hostId;
    bool withoutMachineIdAndCef;
  };
  const Case cases[] = {
      {"complete", "machine-7", "119.0.6045", "ZSKHost", false},
      {"NULL machine id and CEF version", nullptr, nullptr, "ZSKHost", true},
      {"empty machine id and CEF version, empty host id", "", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zjqtest::SampleUpdateRequest sample;
    sample.request.machineId = c.machineId;
    sample.request.cefVersion = c.cefVersion;
    sample.host.id = c.hostId;
    std::string document = buildClientAppRequestXML(sample.request);
    EXPECT_EQ(treeDifference(document, sample.expectedDocument()), "");
    EXPECT_TRUE(document.starts_with(kDeclaration)) << document;
    EXPECT_EQ(document.find("machineId") == std::string::npos, c.withoutMachineIdAndCef);
    EXPECT_EQ(document.find("cefversion") == std::string::npos, c.withoutMachineIdAndCef);
  }
  // An element without text has a start and an end tag; "signed" is "1" for any non-zero flag.
  zjqtest::SampleUpdateRequest sample;
  sample.host.id = "";
  std::string document = buildClientAppRequestXML(sample.request);
  EXPECT_NE(document.find("\n    <host id=\"\" version=\"2.1\" signed=\"0\"></host>\n"), std::string::npos) << document;
  EXPECT_NE(document.find("<zsw id=\"ZSWService\" version=\"5.0.0.1\" signed=\"1\"></zsw>"), std::string::npos);
}

TEST(RequestDocumentsTest, InAppEventsListEachLeidWithItsKeyedEvents) {
  InAppEvent opened{"opened", "k-1", "count"};
  InAppEvent unnamed{nullptr, "", nullptr};
  InAppEvent withoutKey{"closed", nullptr, "count"};
  const InAppEvent* events[] = {&opened, &withoutKey, &unnamed, nullptr};
  LeidEvents first{"LEID-1", events};
  LeidEvents second{nullptr, nullptr};
  const LeidEvents* leids[] = {&first, &second, nullptr};

  ExpectedDocument expected("InAppEventsData");
  expected.add(nullptr, "machineId", {}, "machine-7");
  TiXmlElement* leid = expected.add(nullptr, "leid", {{"name", "LEID-1"}});
  expected.add(leid, "EventKey", {{"name", "opened"}, {"type", "count"}}, "k-1");
  expected.add(leid, "EventKey", {{"name", ""}, {"type", ""}});
  expected.add(nullptr, "leid", {{"name", ""}});
  EXPECT_EQ(treeDifference(buildInAppEventsXML({"machine-7", leids}), expected.printed()), "");

  ExpectedDocument onlyMachine("InAppEventsData");
  onlyMachine.add(nullptr, "machineId", {}, "machine-7");
  EXPECT_EQ(treeDifference(buildInAppEventsXML({"machine-7", nullptr}), onlyMachine.printed()), "");
  EXPECT_EQ(treeDifference(buildInAppEventsXML({nullptr, nullptr}), ExpectedDocument("InAppEventsData").printed()), "");
}

TEST(RequestDocumentsTest, MachineEventsHoldTheListsThatAreGiven) {
  OsInfo os{"Linux", nullptr, "de-DE"};
  LaunchEventInfo launch{"ZSK", "1767225600", "+01:00"};
  const LaunchEventInfo* launches[] = {&launch, nullptr};
  const LaunchEventInfo* noLaunches[] = {nullptr};
  InstallStatusInfo install{"5.0.0.1", "setup", "install", "failed", "", "", "1603"};
  const InstallStatusInfo* installs[] = {&install, nullptr};

  struct Case {
    const char* name;
    const LaunchEventInfo* const* launchEvents;
    const InstallStatusInfo* const* installEvents;
  };
  const Case cases[] = {
      {"both lists", launches, installs},
      {"an empty launch list", noLaunches, nullptr},
      {"no lists", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectedDocument expected("MachineEventsData");
    expected.add(nullptr, "os", {{"id", "Linux"}, {"version", ""}, {"locale", "de-DE"}});
    if (c.launchEvents) {
      TiXmlElement* data = expected.add(nullptr, "ProductLaunchEventData");
      if (c.launchEvents[0])
        expected.add(data, "LaunchEvent", {{"product", "ZSK"}, {"timestamp", "1767225600"}, {"timeZone", "+01:00"}});
    }
    if (c.installEvents) {
      TiXmlElement* event = expected.add(expected.add(nullptr, "InstallationStatusEventData"), "InstallationStatusEvent");
      expected.add(event, "zskversion", {}, "5.0.0.1");
      expected.add(event, "installer", {}, "setup");
      expected.add(event, "event", {}, "install");
      expected.add(event, "status", {}, "failed");
      expected.add(event, "systemErrorCode", {}, "1603");
    }
    std::string document = buildMachineEventsXML({nullptr, &os, c.launchEvents, c.installEvents});
    EXPECT_EQ(treeDifference(document, expected.printed()), "") << document;
  }
}

TEST(RequestDocumentsTest, TheConfigurationRequestAlwaysHasItsQuery) {
  ExpectedDocument typed("request");
  typed.add(nullptr, "machineId", {}, "machine-7");
  typed.add(nullptr, "query", {{"type", "kdrApps"}});
  EXPECT_EQ(treeDifference(buildClientConfigurationXML({"machine-7", "kdrApps"}), typed.printed()), "");

  ExpectedDocument untyped("request");
  untyped.add(nullptr, "query", {{"type", ""}});
  EXPECT_EQ(treeDifference(buildClientConfigurationXML({nullptr, nullptr}), untyped.printed()), "");
}

TEST(RequestDocumentsTest, TextsAreEscapedAndComparedWhole) {
  zjqtest::SampleUpdateRequest sample;
  sample.request.machineId = "a<b>&\"c\"";
  sample.client.version = "1 & 2";
  std::string document = buildClientAppRequestXML(sample.request);
  EXPECT_EQ(treeDifference(document, sample.expectedDocument()), "");
  EXPECT_NE(document.find("<machineId>a&lt;b&gt;&amp;&quot;c&quot;</machineId>"), std::string::npos) << document;
  // The comparison itself sees a changed attribute and a missing element.
  sample.client.version = "1 and 2";
  EXPECT_NE(treeDifference(document, sample.expectedDocument()), "");
  EXPECT_NE(treeDifference(buildClientConfigurationXML({nullptr, nullptr}), buildClientConfigurationXML({"m", nullptr})), "");
}

}  // namespace
