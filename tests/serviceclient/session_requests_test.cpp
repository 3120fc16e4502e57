// The session's requests through the TYX_* entry points against the vendor-service double, over the
// real agent and TLS: the documents as the double decrypted them, the codes and results for each kind
// of answer, proxies, and sessions on two threads.
#include "zarvojq/tyx.h"

#include "serviceclient/dispatch_client.h"
#include "serviceclient/response_parse_engine.h"
#include "serviceclient/transport_status.h"
#include "serviceclient/tyx_client.h"
#include "testpeers/launch/tinyproxy_peer.h"
#include "tests/serviceclient/agent_fixture.h"
#include "tests/serviceclient/dispatch_fixture.h"
#include "tests/serviceclient/sample_requests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using zjqtest::ExpectedDocument;
using zjqtest::loggedWithPrefix;
using zjqtest::storedValue;
using zjqtest::treeDifference;
using zjqtest::tyxLogged;
using zjqtest::TyxLine;
using zjqtest::TyxLines;

constexpr const char* kProxyUser = "zjq-user";
constexpr const char* kProxyPassword = "zjq-Secret-71";
constexpr const char* kUpdateAnswer =
    "<response><update version=\"6.4.0.41\" location=\"https://cdn.test/p.zip\" checksum=\"ab12\" "
    "service_update=\"true\" /><wait>3600</wait></response>";

std::string fieldsOf(const UpdateInfo* update) {
  if (!update) return "NULL";
  return std::string(update->location) + "|" + update->checksum + "|" + update->wait + "|" + update->serviceUpdate;
}

std::string fieldsOf(const MachineEventsResult* result) {
  if (!result) return "NULL";
  return std::string(result->wait) + "|" + result->productLaunchSuccess + "|" + result->installStatusSuccess;
}

std::string fieldsOf(const ClientConfigurationResult* result) {
  if (!result) return "NULL";
  std::string text = result->wait;
  for (const ClientApp* const* app = result->apps; *app; ++app)
    text += std::string(" [") + (*app)->sapCode + "|" + (*app)->initVersion + "|" + (*app)->appId + "]";
  return text;
}

class SessionRequestsTest : public zjqtest::AgentTest {
 protected:
  SessionRequestsTest() : session_(TYX_CreateSession()) {}
  ~SessionRequestsTest() override { TYX_CloseSession(session_); }

  // The double over TLS with `rules`, as the main service host.
  std::unique_ptr<peers::VendorServicePeer> startMainService(std::vector<std::string> rules) {
    std::unique_ptr<peers::VendorServicePeer> service = startService(std::move(rules), &certs.trusted);
    writeSettings("serviceClient.mainHost = 127.0.0.1:" + std::to_string(service->port()) + "\n");
    return service;
  }

  // A scenario body that seals `document`.
  std::string sealed(const std::string& document) {
    std::string path = work() + "/answer-" + std::to_string(++answers_) + ".xml";
    std::ofstream(path, std::ios::binary) << document;
    return "seal:" + path;
  }

  TYXSession* session_;
  zjqtest::SampleUpdateRequest sample_;

 private:
  int answers_ = 0;
};

TEST_F(SessionRequestsTest, TheUpdateRequestArrivesWholeAndTheAnswersIdentifiersAreKept) {
  std::unique_ptr<peers::VendorServicePeer> service =
      startMainService({"update = 200 " + sealed(kUpdateAnswer), "guid = guid-from-service", "replay = replay-7"});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TyxLines::instance().take();
    const UpdateInfo* update = nullptr;
    ASSERT_EQ(TYX_GetZarvoJQClientAppDownloadPath(session_, &sample_.request, &update), TYXResult_Success);
    EXPECT_EQ(fieldsOf(update), "https://cdn.test/p.zip|ab12|3600|true");
    std::vector<TyxLine> lines = TyxLines::instance().take();
    EXPECT_TRUE(tyxLogged(lines, kTyxLogInfo, "Parsing response successful"));
    EXPECT_TRUE(tyxLogged(lines, kTyxLogInfo, "Update required"));
    EXPECT_TRUE(loggedWithPrefix(lines, kTyxLogInfo, "Get ZarvoJQ client download path status - [0] took - ["));

    vendorservice::RecordedRequest request = service->requests().back();
    EXPECT_EQ(request.target, zjqtest::kUpdatePath);
    EXPECT_EQ(treeDifference(request.document, sample_.expectedDocument()), "") << request.document;
    if (round == 0) {
      EXPECT_EQ(request.guid.size(), 36u);
      EXPECT_EQ(request.replay, std::nullopt);
    } else {
      EXPECT_EQ(request.guid, "guid-from-service");
      EXPECT_EQ(request.replay, "replay-7");
    }
  }
  EXPECT_EQ(storedValue("JQGUID"), "guid-from-service");
  EXPECT_EQ(storedValue("JQReplayID"), "replay-7");
}

TEST_F(SessionRequestsTest, EachKindOfUpdateAnswerGivesItsCodeAndDecision) {
  struct Case {
    const char* name;
    std::string rule;
    int code;
    std::string decision;  // location|checksum|wait|service update, or NULL
    int level;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"an update that concerns the service", "update = 200 " + sealed(kUpdateAnswer), 0,
       "https://cdn.test/p.zip|ab12|3600|true", kTyxLogInfo, "Update required"},
      {"the flag written as True",
       "update = 200 " + sealed("<response><update location=\"https://cdn.test/q.zip\" checksum=\"cd\" "
                                "service_update=\"True\" /><wait>60</wait></response>"),
       0, "https://cdn.test/q.zip|cd|60|True", kTyxLogInfo, "Update required"},
      {"the double's answer without a package", "update = 200 default", 0, "||86400|false", kTyxLogInfo,
       "No update required"},
      {"no location attribute", "update = 200 " + sealed("<response><update version=\"1\" /><wait>5</wait></response>"),
       0, "||5|", kTyxLogInfo, "No update required"},
      {"an answer that decrypts to nothing", "update = 200 " + sealed(""), 0, "NULL", kTyxLogError,
       "Failed to get decrypted response : 0"},
      {"204", "update = 204 none", kEnvelopeNotUsable, "NULL", kTyxLogError, "Failed to get decrypted response : 7"},
      {"another answer document", "update = 200 " + sealed("<MachineEventsResponse />"), kParseInvalidXml, "NULL",
       kTyxLogError, "Parsing failed with error : 7"},
      {"404", "update = 404 none", TYXResult_TransportBase + kTransportClientError, "NULL", kTyxLogInfo,
       "Get ZarvoJQ client download path status - [266] took - ["},
      {"503", "update = 503 none", TYXResult_TransportBase + kTransportServerError, "NULL", kTyxLogInfo,
       "Get ZarvoJQ client download path status - [267] took - ["},
      {"a body that is not gzip", "update = 200 plain:<encrypted>not gzip</encrypted>", TYXResult_Exception, "NULL",
       kTyxLogError, "Got Exception while retrieving client application download location"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<peers::VendorServicePeer> service = startMainService({c.rule});
    TYXSession* session = TYX_CreateSession();
    TyxLines::instance().take();
    UpdateInfo stale{"stale", "", "", ""};
    const UpdateInfo* update = &stale;  // set to NULL once the arguments are checked
    EXPECT_EQ(TYX_GetZarvoJQClientAppDownloadPath(session, &sample_.request, &update), c.code);
    EXPECT_EQ(fieldsOf(update), c.decision);
    EXPECT_TRUE(loggedWithPrefix(TyxLines::instance().take(), c.level, c.line));
    EXPECT_EQ(service->requests().size(), 1u);
    TYX_CloseSession(session);
  }
}

TEST_F(SessionRequestsTest, ProxiesAreTakenFromTheSessionOrTheUsersSettings) {
  peers::TinyproxyPeer proxy(work(), kProxyUser, kProxyPassword);
  const std::string userProxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    const char* name;
    std::string rule;
    bool sessionProxy;       // the proxy given to the session, with the credentials
    const char* userProxy;   // https_proxy, or nothing
    int code;
  };
  const std::vector<Case> cases = {
      {"the session's proxy", "update = 200 " + sealed(kUpdateAnswer), true, nullptr, TYXResult_Success},
      {"the user's proxy without credentials", "update = 200 " + sealed(kUpdateAnswer), false, userProxy.c_str(),
       TYXResult_TransportBase + kTransportProxyAuthRequired},
      {"407 from the service behind the session's proxy", "update = 407 none", true, nullptr,
       TYXResult_TransportBase + kTransportProxyAuthRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<peers::VendorServicePeer> service = startMainService({c.rule});
    TYXSession* session = TYX_CreateSession();
    if (c.sessionProxy) {
      ASSERT_EQ(TYX_SetProxyDetails(session, "127.0.0.1", kProxyUser, kProxyPassword, proxy.port()), TYXResult_Success);
    }
    if (c.userProxy) setenv("https_proxy", c.userProxy, 1);
    std::string logBefore = proxy.log();
    const UpdateInfo* update = nullptr;
    EXPECT_EQ(TYX_GetZarvoJQClientAppDownloadPath(session, &sample_.request, &update), c.code);
    unsetenv("https_proxy");
    EXPECT_NE(proxy.log().substr(logBefore.size()).find("CONNECT 127.0.0.1:" + std::to_string(service->port())),
              std::string::npos);
    EXPECT_EQ(update != nullptr, c.code == TYXResult_Success);
    TYX_CloseSession(session);
  }
}

TEST_F(SessionRequestsTest, ResultsStayInTheSessionUntilTheSameRequestSucceedsAgain) {
  std::unique_ptr<peers::VendorServicePeer> first = startMainService({"update = 200 " + sealed(kUpdateAnswer)});
  const UpdateInfo* kept = nullptr;
  ASSERT_EQ(TYX_GetZarvoJQClientAppDownloadPath(session_, &sample_.request, &kept), TYXResult_Success);

  std::unique_ptr<peers::VendorServicePeer> failing = startMainService({"update = 503 none"});
  const UpdateInfo* update = kept;
  EXPECT_EQ(TYX_GetZarvoJQClientAppDownloadPath(session_, &sample_.request, &update),
            TYXResult_TransportBase + kTransportServerError);
  EXPECT_EQ(update, nullptr);
  EXPECT_EQ(fieldsOf(kept), "https://cdn.test/p.zip|ab12|3600|true");

  // Another session's request leaves this session's result alone.
  std::unique_ptr<peers::VendorServicePeer> third = startMainService({"update = 200 default"});
  TYXSession* other = TYX_CreateSession();
  const UpdateInfo* otherUpdate = nullptr;
  ASSERT_EQ(TYX_GetZarvoJQClientAppDownloadPath(other, &sample_.request, &otherUpdate), TYXResult_Success);
  EXPECT_EQ(fieldsOf(otherUpdate), "||86400|false");
  EXPECT_EQ(fieldsOf(kept), "https://cdn.test/p.zip|ab12|3600|true");
  TYX_CloseSession(other);

  ASSERT_EQ(TYX_GetZarvoJQClientAppDownloadPath(session_, &sample_.request, &update), TYXResult_Success);
  EXPECT_EQ(fieldsOf(update), "||86400|false");
}

TEST_F(SessionRequestsTest, MachineEventsArriveWithTheirListsAndTheAcknowledgementIsRead) {
  std::string acknowledgement =
      sealed("<MachineEventsResponse><wait>120</wait><ProductLaunchEventResponse success=\"true\" />"
             "<InstallationStatusEventResponse success=\"false\" /></MachineEventsResponse>");
  std::unique_ptr<peers::VendorServicePeer> service = startMainService({"machineevents = 200 " + acknowledgement});
  OsInfo os{"Linux", "6.1.0", "en-US"};
  const LaunchEventInfo* noLaunches[] = {nullptr};
  InstallStatusInfo install{"5.0.0.1", "setup", "install", "failed", "", nullptr, "1603"};
  const InstallStatusInfo* installs[] = {&install, nullptr};
  struct Case {
    const char* name;
    const LaunchEventInfo* const* launches;
    const InstallStatusInfo* const* installs;
  };
  for (const Case& c : {Case{"an empty launch list", noLaunches, installs}, Case{"no lists", nullptr, nullptr}}) {
    SCOPED_TRACE(c.name);
    MachineEventsRequest request{"machine-7", &os, c.launches, c.installs};
    const MachineEventsResult* result = nullptr;
    TyxLines::instance().take();
    ASSERT_EQ(TYX_SendMachineEvents(session_, &request, &result), TYXResult_Success);
    EXPECT_EQ(fieldsOf(result), "120|true|false");
    EXPECT_TRUE(loggedWithPrefix(TyxLines::instance().take(), kTyxLogInfo, "ZarvoJQ sending machine event- [0] took - ["));

    ExpectedDocument expected("MachineEventsData");
    expected.add(nullptr, "machineId", {}, "machine-7");
    expected.add(nullptr, "os", {{"id", "Linux"}, {"version", "6.1.0"}, {"locale", "en-US"}});
    if (c.launches) expected.add(nullptr, "ProductLaunchEventData");
    if (c.installs) {
      TiXmlElement* event = expected.add(expected.add(nullptr, "InstallationStatusEventData"), "InstallationStatusEvent");
      for (auto [name, text] : {std::pair{"zskversion", "5.0.0.1"}, {"installer", "setup"}, {"event", "install"},
                                {"status", "failed"}, {"systemErrorCode", "1603"}})
        expected.add(event, name, {}, text);
    }
    vendorservice::RecordedRequest recorded = service->requests().back();
    EXPECT_EQ(recorded.route, "machineevents");
    EXPECT_EQ(treeDifference(recorded.document, expected.printed()), "") << recorded.document;
  }
}

TEST_F(SessionRequestsTest, InAppEventsAreSentAndTheAnswerIsNotRead) {
  InAppEvent event{"opened", "k-1", "count"};
  const InAppEvent* events[] = {&event, nullptr};
  LeidEvents leid{"LEID-1", events};
  const LeidEvents* leids[] = {&leid, nullptr};
  struct Case {
    const char* name;
    std::string rule;
    const LeidEvents* const* leids;
    int code;
  };
  const std::vector<Case> cases = {
      {"an answer that is no acknowledgement", "appevents = 200 " + sealed("not even XML"), leids, TYXResult_Success},
      {"no leid list", "appevents = 204 none", nullptr, TYXResult_Success},
      {"503", "appevents = 503 none", leids, TYXResult_TransportBase + kTransportServerError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<peers::VendorServicePeer> service = startMainService({c.rule});
    InAppEventsRequest request{"machine-7", c.leids};
    TyxLines::instance().take();
    EXPECT_EQ(TYX_SendInAppEvents(session_, &request), c.code);
    EXPECT_TRUE(loggedWithPrefix(TyxLines::instance().take(), kTyxLogInfo,
                                 "ZarvoJQ sending in app event- [" + std::to_string(c.code) + "] took - ["));
    ExpectedDocument expected("InAppEventsData");
    expected.add(nullptr, "machineId", {}, "machine-7");
    if (c.leids) expected.add(expected.add(nullptr, "leid", {{"name", "LEID-1"}}), "EventKey", {{"name", "opened"}, {"type", "count"}}, "k-1");
    ASSERT_EQ(service->requests().size(), 1u);
    EXPECT_EQ(treeDifference(service->requests().back().document, expected.printed()), "");
  }
}

TEST_F(SessionRequestsTest, TheClientConfigurationListsTheServicesApplications) {
  struct Case {
    const char* name;
    std::string rule;
    const char* queryType;
    int code;
    std::string apps;  // wait [sapCode|initVersion|appId]..., or NULL
  };
  const std::vector<Case> cases = {
      {"the double's answer", "clientconfiguration = 200 default", "kdrApps", 0, "86400 [ZJQ1|1.0.0|app-1]"},
      {"entries that leave attributes out",
       "clientconfiguration = 200 " +
           sealed("<response><kdrApps><kdrApp sapCode=\"A\" appId=\"a-id\" initVersion=\"1.0\" /><kdrApp sapCode=\"B\" />"
                  "</kdrApps><wait>60</wait></response>"),
       nullptr, 0, "60 [A|1.0|a-id] [B|1.0|a-id]"},
      {"no entries", "clientconfiguration = 200 " + sealed("<response><kdrApps /><wait>30</wait></response>"), "all", 0,
       "30"},
      {"another answer document", "clientconfiguration = 200 " + sealed("<request />"), "all", kParseInvalidXml, "NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<peers::VendorServicePeer> service = startMainService({c.rule});
    ClientConfigurationRequest request{"machine-7", c.queryType};
    const ClientConfigurationResult* result = nullptr;
    EXPECT_EQ(TYX_GetClientConfiguration(session_, &request, &result), c.code);
    EXPECT_EQ(fieldsOf(result), c.apps);
    ExpectedDocument expected("request");
    expected.add(nullptr, "machineId", {}, "machine-7");
    expected.add(nullptr, "query", {{"type", c.queryType ? c.queryType : ""}});
    ASSERT_EQ(service->requests().size(), 1u);
    EXPECT_EQ(service->requests().back().route, "clientconfiguration");
    EXPECT_EQ(treeDifference(service->requests().back().document, expected.printed()), "");
  }
}

TEST_F(SessionRequestsTest, MissingArgumentsAnswer2BeforeAnythingIsSent) {
  std::unique_ptr<peers::VendorServicePeer> service = startMainService({});
  ComponentInfo noId{nullptr, "1.0", 1};
  ComponentInfo noVersion{"id", nullptr, 1};
  OsInfo noLocale{"Linux", "6.1", nullptr};
  const UpdateInfo* update = nullptr;
  const MachineEventsResult* events = nullptr;
  const ClientConfigurationResult* apps = nullptr;
  OsInfo os{"Linux", "6.1", "en-US"};
  MachineEventsRequest machine{nullptr, &os, nullptr, nullptr};
  MachineEventsRequest withoutOs{nullptr, nullptr, nullptr, nullptr};
  ClientConfigurationRequest configuration{nullptr, nullptr};

  struct Case {
    const char* line;
    std::function<int()> call;
  };
  auto update_with = [&](auto change) {
    return [&, change] {
      zjqtest::SampleUpdateRequest sample;
      change(sample.request);
      return TYX_GetZarvoJQClientAppDownloadPath(session_, &sample.request, &update);
    };
  };
  const std::vector<Case> cases = {
      {"NULL arguments passed for getZarvoJQClientApp.",
       [&] { return TYX_GetZarvoJQClientAppDownloadPath(session_, nullptr, &update); }},
      {"NULL arguments passed for getZarvoJQClientApp.",
       [&] { return TYX_GetZarvoJQClientAppDownloadPath(session_, &sample_.request, nullptr); }},
      {"NULL arguments passed for host data for getZarvoJQClientApp.",
       update_with([&](ClientAppRequest& r) { r.host = &noId; })},
      {"NULL arguments passed for agent data for getZarvoJQClientApp.",
       update_with([&](ClientAppRequest& r) { r.agent = &noVersion; })},
      {"NULL arguments passed for client data for getZarvoJQClientApp.",
       update_with([](ClientAppRequest& r) { r.client = nullptr; })},
      {"NULL arguments passed for os data for getZarvoJQClientApp.",
       update_with([&](ClientAppRequest& r) { r.os = &noLocale; })},
      {"NULL arguments passed for zsw data for getZarvoJQClientApp.",
       update_with([](ClientAppRequest& r) { r.zsw = nullptr; })},
      {"NULL arguments passed for  InApp events", [&] { return TYX_SendInAppEvents(session_, nullptr); }},
      {"NULL arguments passed for  machine events", [&] { return TYX_SendMachineEvents(session_, nullptr, &events); }},
      {"NULL arguments passed for  machine events", [&] { return TYX_SendMachineEvents(session_, &machine, nullptr); }},
      {"NULL arguments passed for  machine events", [&] { return TYX_SendMachineEvents(session_, &withoutOs, &events); }},
      {"NULL arguments passed for  client configuration",
       [&] { return TYX_GetClientConfiguration(session_, nullptr, &apps); }},
      {"NULL arguments passed for  client configuration",
       [&] { return TYX_GetClientConfiguration(session_, &configuration, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TyxLines::instance().take();
    EXPECT_EQ(c.call(), TYXResult_NullArgument);
    EXPECT_TRUE(tyxLogged(TyxLines::instance().take(), kTyxLogInfo, c.line));
  }
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(SessionRequestsTest, SessionsOnTwoThreadsKeepTheirOwnResults) {
  std::unique_ptr<peers::VendorServicePeer> service =
      startMainService({"update = 200 " + sealed(kUpdateAnswer), "clientconfiguration = 200 default"});
  auto work = [&](bool update, std::vector<std::string>& seen) {
    TYXSession* session = TYX_CreateSession();
    for (int round = 0; round < 3; ++round) {
      if (update) {
        const UpdateInfo* result = nullptr;
        TYX_GetZarvoJQClientAppDownloadPath(session, &sample_.request, &result);
        seen.push_back(fieldsOf(result));
      } else {
        ClientConfigurationRequest request{"machine-7", "kdrApps"};
        const ClientConfigurationResult* result = nullptr;
        TYX_GetClientConfiguration(session, &request, &result);
        seen.push_back(fieldsOf(result));
      }
    }
    seen.push_back(std::to_string(TYX_CloseSession(session)));
  };
  std::vector<std::string> updates;
  std::vector<std::string> configurations;
  std::thread first(work, true, std::ref(updates));
  std::thread second(work, false, std::ref(configurations));
  first.join();
  second.join();
  const std::string update = "https://cdn.test/p.zip|ab12|3600|true";
  const std::string apps = "86400 [ZJQ1|1.0.0|app-1]";
  EXPECT_EQ(updates, (std::vector<std::string>{update, update, update, "0"}));
  EXPECT_EQ(configurations, (std::vector<std::string>{apps, apps, apps, "0"}));
  EXPECT_EQ(service->requests().size(), 6u);
}

TEST_F(SessionRequestsTest, TheDispatchTablesUrlIsPostedToAsItStands) {
  std::unique_ptr<peers::VendorServicePeer> service = startService({"update = 200 " + sealed(kUpdateAnswer)}, &certs.trusted);
  std::string folder = work() + "/program";
  std::filesystem::create_directories(folder);
  std::string table = "<DispatchTable version=\"1.0\"><Table scope=\"GM\"><CFU>" + service->url(zjqtest::kUpdatePath) +
                      "</CFU></Table></DispatchTable>";
  std::ofstream(folder + "/dispatchtable.xml", std::ios::binary) << zjqtest::signedTable(table);
  // The main host stays the built-in one, which never resolves.
  TYXClient session(DispatchClient::createInFolder(folder));
  const UpdateInfo* update = nullptr;
  ASSERT_EQ(session.getZarvoJQClientApp(&sample_.request, &update), TYXResult_Success);
  EXPECT_EQ(fieldsOf(update), "https://cdn.test/p.zip|ab12|3600|true");
  ASSERT_EQ(service->requests().size(), 1u);
  EXPECT_EQ(service->requests().back().target, zjqtest::kUpdatePath);
}

}  // namespace
