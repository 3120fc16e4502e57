// The TYX_* entry points without a service: sessions and their handle check, the version, the proxy
// settings and their replacement rules, the event-service URL and the log callback.
#include "zarvojq/tyx.h"

#include "serviceclient/endpoints.h"
#include "serviceclient/session_registry.h"
#include "serviceclient/transport_status.h"
#include "tests/serviceclient/sample_requests.h"
#include "tests/serviceclient/service_client_fixture.h"

#include <cstring>

namespace {

using zjqtest::tyxLogged;
using zjqtest::TyxLine;
using zjqtest::TyxLines;

constexpr const char* kVersionText = "ZarvoTYXClient 1.0 Release (build 1.0.6.3)";

class TyxExportsTest : public zjqtest::ServiceClientTest {
 protected:
  static const ProxyDetails& proxyOf(TYXSession* session) { return session_registry::find(session)->proxyDetails(); }
};

TEST_F(TyxExportsTest, ASessionLogsItsOpeningAndClosing) {
  TYXSession* session = TYX_CreateSession();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(tyxLogged(TyxLines::instance().take(), kTyxLogInfo, std::string(kVersionText) + " initializing session..."));
  EXPECT_EQ(proxyOf(session).automatic, 1);
  EXPECT_EQ(TYX_CloseSession(session), TYXResult_Success);
  EXPECT_TRUE(tyxLogged(TyxLines::instance().take(), kTyxLogInfo, std::string("Closing ") + kVersionText + " session."));
}

TEST_F(TyxExportsTest, NullAndStaleHandlesAreRefusedByEveryEntryPoint) {
  TYXSession* closed = TYX_CreateSession();
  TYXSession* open = TYX_CreateSession();
  ASSERT_NE(closed, nullptr);
  ASSERT_NE(open, closed);
  ASSERT_EQ(TYX_CloseSession(closed), TYXResult_Success);
  zjqtest::SampleUpdateRequest sample;
  InAppEventsRequest inApp{nullptr, nullptr};
  OsInfo os{"Linux", "6.1", "en-US"};
  MachineEventsRequest machine{nullptr, &os, nullptr, nullptr};
  ClientConfigurationRequest configuration{nullptr, "kdrApps"};
  const UpdateInfo* update = nullptr;
  const MachineEventsResult* events = nullptr;
  const ClientConfigurationResult* apps = nullptr;
  int32_t major = -1;
  auto never = reinterpret_cast<TYXSession*>(std::uintptr_t{0x7fffffff});

  struct Case {
    TYXSession* handle;
    int code;
  };
  for (const Case& c : {Case{nullptr, TYXResult_NullArgument}, Case{closed, TYXResult_NotASession},
                        Case{never, TYXResult_NotASession}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TYX_GetVersion(c.handle, &major, nullptr, nullptr, nullptr), c.code);
    EXPECT_EQ(TYX_SetProxyDetails(c.handle, "proxy.test", "user", "password", 8080), c.code);
    EXPECT_EQ(TYX_GetZarvoJQClientAppDownloadPath(c.handle, &sample.request, &update), c.code);
    EXPECT_EQ(TYX_SendInAppEvents(c.handle, &inApp), c.code);
    EXPECT_EQ(TYX_SendMachineEvents(c.handle, &machine, &events), c.code);
    EXPECT_EQ(TYX_GetClientConfiguration(c.handle, &configuration, &apps), c.code);
    EXPECT_EQ(TYX_DownloadZarvoJQClientFromPath(c.handle, "https://cdn.test/ZarvoJQ.zip", "/tmp/ZarvoJQ.zip"), c.code);
    char text[TYX_URL_BUFFER_BYTES] = "unchanged";
    char* buffer = text;
    TYX_GetServerURLFromDispatch(c.handle, &buffer, kEndpointEventService);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(TYX_CloseSession(c.handle), c.code);
  }
  EXPECT_EQ(major, -1);
  EXPECT_EQ(update, nullptr);
  EXPECT_EQ(events, nullptr);
  EXPECT_EQ(apps, nullptr);
  EXPECT_EQ(TYX_GetVersion(open, &major, nullptr, nullptr, nullptr), TYXResult_Success);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(TYX_CloseSession(open), TYXResult_Success);
}

TEST_F(TyxExportsTest, TheVersionIsWrittenIntoTheOutputsGiven) {
  TYXSession* session = TYX_CreateSession();
  EXPECT_EQ(TYX_GetVersion(session, nullptr, nullptr, nullptr, nullptr), TYXResult_Success);
  int32_t major = -1, minor = -1, build = -1;
  const char* text = nullptr;
  EXPECT_EQ(TYX_GetVersion(session, &major, &minor, &build, &text), TYXResult_Success);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(build, 6);
  EXPECT_STREQ(text, kVersionText);
  TYX_CloseSession(session);
}

TEST_F(TyxExportsTest, EachProxyCallReplacesTheEarlierSettings) {
  const std::string longText(300, 'p');
  const std::string cut(256, 'p');
  struct Case {
    const char* name;
    const char* server;
    const char* user;
    const char* password;
    int port;
    int code;
    const char* line;  // at level 2
    // The settings afterwards:
    int automatic;
    std::string expectedServer;
    int expectedPort;
    std::string expectedUser;
    std::string expectedPassword;
  };
  const std::vector<Case> cases = {
      {"a named proxy", "proxy.test", "user", "secret", 8080, 0, nullptr, 0, "proxy.test", 8080, "user", "secret"},
      {"NULL user name", "other.test", nullptr, "secret", 3128, 2, "Set ProxyDetails Null arguments passed.", 0,
       "proxy.test", 8080, "user", "secret"},
      {"NULL password", "other.test", "user", nullptr, 3128, 2, "Set ProxyDetails Null arguments passed.", 0,
       "proxy.test", 8080, "user", "secret"},
      {"empty user name", "other.test", "", "secret", 3128, 3,
       "Set ProxyDetails invalid arguments (empty strings) passed.", 0, "proxy.test", 8080, "user", "secret"},
      {"port 0 and an empty password", "other.test", "user2", "", 0, 0, nullptr, 1, "", 0, "user2", ""},
      {"another named proxy", "other.test", "user3", "pw", 3128, 0, nullptr, 0, "other.test", 3128, "user3", "pw"},
      {"no server", nullptr, "user4", "pw4", 3128, 0, nullptr, 1, "", 0, "user4", "pw4"},
      {"an empty server", "", "user5", "pw5", 3128, 0, nullptr, 1, "", 0, "user5", "pw5"},
      {"texts of 300 characters", longText.c_str(), longText.c_str(), longText.c_str(), -1, 0, nullptr, 0, cut, -1, cut,
       cut},
  };
  TYXSession* session = TYX_CreateSession();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TyxLines::instance().take();
    EXPECT_EQ(TYX_SetProxyDetails(session, c.server, c.user, c.password, c.port), c.code);
    std::vector<TyxLine> lines = TyxLines::instance().take();
    if (c.line) EXPECT_TRUE(tyxLogged(lines, kTyxLogError, c.line));
    else EXPECT_TRUE(lines.empty());
    const ProxyDetails& proxy = proxyOf(session);
    EXPECT_EQ(proxy.automatic, c.automatic);
    EXPECT_EQ(proxy.server, c.expectedServer);
    EXPECT_EQ(proxy.port, c.expectedPort);
    EXPECT_EQ(proxy.userName, c.expectedUser);
    EXPECT_EQ(proxy.password, c.expectedPassword);
  }
  TYX_CloseSession(session);
}

TEST_F(TyxExportsTest, OnlyTheEventServiceUrlIsHandedOut) {
  writeSettings("serviceClient.eventHost = events.test:8443\n");
  TYXSession* session = TYX_CreateSession();  // the test program has no dispatch table
  struct Case {
    int id;
    const char* url;
  };
  for (const Case& c : {Case{kEndpointEventService, "https://events.test:8443/hsmessaging/rest"},
                        Case{kEndpointCheckForUpdate, ""}, Case{kEndpointMachineEvents, ""}, Case{-1, ""}}) {
    char text[TYX_URL_BUFFER_BYTES] = "unchanged";
    char* buffer = text;
    TYX_GetServerURLFromDispatch(session, &buffer, c.id);
    EXPECT_STREQ(text, c.url) << c.id;
  }
  char* noBuffer = nullptr;
  TYX_GetServerURLFromDispatch(session, &noBuffer, kEndpointEventService);
  TYX_GetServerURLFromDispatch(session, nullptr, kEndpointEventService);

  // A URL that would not fit the caller's buffer is written as the empty text.
  writeSettings("serviceClient.eventHost = " + std::string(TYX_URL_BUFFER_BYTES, 'e') + "\n");
  char text[TYX_URL_BUFFER_BYTES] = "unchanged";
  char* buffer = text;
  TYX_GetServerURLFromDispatch(session, &buffer, kEndpointEventService);
  EXPECT_STREQ(text, "");
  TYX_CloseSession(session);
}

TEST_F(TyxExportsTest, WithoutCallbackNothingIsLoggedAndTheTextsArriveAsData) {
  EXPECT_EQ(TYX_SetLoggingMethod(nullptr), TYXResult_Success);
  TYXSession* session = TYX_CreateSession();
  EXPECT_EQ(TYX_SetProxyDetails(session, nullptr, "", "", 0), TYXResult_EmptyUserName);
  EXPECT_EQ(TYX_GetZarvoJQClientAppDownloadPath(session, nullptr, nullptr), TYXResult_NullArgument);
  EXPECT_EQ(TYX_CloseSession(session), TYXResult_Success);
  EXPECT_TRUE(TyxLines::instance().take().empty());

  // A text holding conversions reaches the callback as it is.
  EXPECT_EQ(TYX_SetLoggingMethod(&TyxLines::record), TYXResult_Success);
  writeSettings("serviceClient.mainHost = %s%n%x.test\n");
  session = TYX_CreateSession();
  zjqtest::SampleUpdateRequest sample;
  const UpdateInfo* update = nullptr;
  EXPECT_EQ(TYX_GetZarvoJQClientAppDownloadPath(session, &sample.request, &update),
            TYXResult_TransportBase + kTransportNameNotResolved);
  EXPECT_TRUE(tyxLogged(TyxLines::instance().take(), kTyxLogInfo,
                        "HTTPCommunicationAgent::processMessage is https://%s%n%x.test/server/services/update/v1 (extURL=)"));
  TYX_CloseSession(session);
}

}  // namespace
