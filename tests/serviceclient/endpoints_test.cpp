#include "serviceclient/endpoints.h"

#include "serviceclient/dispatch_client.h"
#include "tests/serviceclient/dispatch_fixture.h"

namespace {

using zjqtest::tyxLogged;
using zjqtest::TyxLines;

class EndpointsTest : public zjqtest::DispatchTest {};

TEST_F(EndpointsTest, WithoutDispatchClientEachEndpointUsesItsDefaultHostAndPath) {
  writeSettings("serviceClient.mainHost = main.test:8443\nserviceClient.eventHost = events.test\n");
  struct Case {
    int id;
    std::string url;
  } cases[] = {
      {kEndpointCheckForUpdate, "https://main.test:8443/server/services/update/v1"},
      {kEndpointEventService, "https://events.test/hsmessaging/rest"},
      {kEndpointInAppEvents, "https://main.test:8443/server/services/consequence/appevents/v1"},
      {kEndpointMachineEvents, "https://main.test:8443/server/services/machineevents/v1"},
      {kEndpointClientConfiguration, "https://main.test:8443/server/services/clientconfiguration/v1"},
  };
  for (const Case& c : cases) {
    std::string url;
    resolveServerURL(nullptr, c.id, url);
    EXPECT_EQ(url, c.url) << c.id;
  }
  EXPECT_TRUE(dispatchLogged("FATAL", "Invalid session "));
  EXPECT_TRUE(tyxLogged(TyxLines::instance().take(), kTyxLogInfo, "Constructing URL"));
}

TEST_F(EndpointsTest, BuiltInHostsArePlaceholdersThatNeverResolve) {
  std::string main;
  std::string events;
  resolveServerURL(nullptr, kEndpointMachineEvents, main);
  resolveServerURL(nullptr, kEndpointEventService, events);
  EXPECT_EQ(main, "https://main-service.invalid/server/services/machineevents/v1");
  EXPECT_EQ(events, "https://event-service.invalid/hsmessaging/rest");
}

TEST_F(EndpointsTest, DispatchUrlIsTakenWholeAndMissingEntriesFallBack) {
  writeSettings("serviceClient.mainHost = main.test\nserviceClient.eventHost = events.test\n");
  writeTable(zjqtest::signedTable(zjqtest::kStandardTable));
  std::unique_ptr<DispatchClient> dispatch = DispatchClient::createInFolder(folder());
  ASSERT_NE(dispatch, nullptr);
  struct Case {
    int id;
    std::string url;
  } cases[] = {
      {kEndpointCheckForUpdate, zjqtest::kStandardCfuUrl},
      {kEndpointMachineEvents, "https://dispatch.test/machine"},
      {kEndpointEventService, "https://events.test/hsmessaging/rest"},
      {kEndpointClientConfiguration, "https://main.test/server/services/clientconfiguration/v1"},
  };
  for (const Case& c : cases) {
    std::string url;
    resolveServerURL(dispatch.get(), c.id, url);
    EXPECT_EQ(url, c.url) << c.id;
  }
  EXPECT_FALSE(dispatchLogged("FATAL", "Invalid session "));
}

}  // namespace
