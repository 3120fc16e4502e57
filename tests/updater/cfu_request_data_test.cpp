// The update request data as the vendor-service double receives it: the request document, parsed,
// for a client folder in several states and for two locales.
#include "updater/cfu_request_data.h"

#include "runtime/system_helpers.h"
#include "tests/serviceclient/xml_tree.h"
#include "tests/support/elf_fixtures.h"
#include "tests/updater/locale_environment.h"
#include "tests/updater/service_fixture.h"
#include "updater/machine_id.h"
#include "updater/tyx_wrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zjqtest::ClientFolderTemplate;

constexpr char kTemplateCefVersion[] = "100.0.4896.75";
constexpr char kAgentVersion[] = "6.4.0.39";  // not the version built into the updater

struct Component {
  std::string id;
  std::string version;
  bool isSigned;
};

// The document the service client sends for these values.
struct ExpectedRequest {
  std::string machineId;
  Component client;
  Component agent;
  Component host;
  std::string osVersion;
  std::string locale;
  std::string cefVersion;
  Component zsw;

  std::string document() const {
    zjqtest::ExpectedDocument document("request");
    document.add(nullptr, "machineId", {}, machineId.c_str());
    for (const auto& [name, component] : {std::pair{"client", &client}, {"agent", &agent}, {"host", &host}})
      add(document, name, *component);
    document.add(nullptr, "os", {{"id", "WIN"}, {"version", osVersion}, {"locale", locale}});
    if (!cefVersion.empty()) document.add(nullptr, "cefversion", {}, cefVersion.c_str());
    add(document, "zsw", zsw);
    return document.printed();
  }

  static void add(zjqtest::ExpectedDocument& document, const char* name, const Component& component) {
    document.add(nullptr, name,
                 {{"id", component.id}, {"version", component.version}, {"signed", component.isSigned ? "1" : "0"}});
  }
};

class CfuRequestDataTest : public zjqtest::UpdaterServiceTest {
 protected:
  void SetUp() override {
    UpdaterServiceTest::SetUp();
    // A small stand-in for the updater library keeps the signature checks quick.
    unsignedAgent_ = zjqtest::copyOfElfProgram(work() + "/unsigned-agent");
    ASSERT_TRUE(zjqtest::stampVersion(unsignedAgent_, kAgentVersion));
    signedAgent_ = work() + "/libZarvoJQUpdater.so";
    fs::copy_file(unsignedAgent_, signedAgent_);
    ASSERT_TRUE(sign(signedAgent_));
  }

  // Signs `file` in place with the template's code-signing certificate, time-stamped.
  static bool sign(const std::string& file) {
    std::string pki = ClientFolderTemplate::instance().pki().string();
    return zjqtest::runProgram({std::string(ZJQ_BUILD_DIR) + "/tools/signtool/zjq-signtool", "sign", "--in", file,
                                "--out", file, "--cert", pki + "/signer.pem", "--key", pki + "/signer.key",
                                "--program-name", fs::path(file).filename().string(), "--timestamp", "rfc3161",
                                "--tsa-cert", pki + "/tsa.pem", "--tsa-key", pki + "/tsa.key"});
  }

  fs::path clientFolder() const { return sandbox.root() / "opt" / "Zarvo" / "ZarvoJQClient"; }

  // A complete signed client folder with a signed updater library in it.
  void layOutClientFolder() {
    fs::remove_all(clientFolder());
    ClientFolderTemplate::instance().copyTo(clientFolder());
    fs::copy_file(signedAgent_, clientFolder() / "libZarvoJQUpdater.so");
  }

  // What a healthy signed folder gives, for the calling test program and the current locale.
  ExpectedRequest healthyFolderRequest(const std::string& locale) {
    ExpectedRequest expected;
    expected.machineId = getMachineId();
    expected.client = {"ZARVO_JQ_CLIENT_APP", ClientFolderTemplate::kClientVersion, true};
    expected.agent = {"ZARVO_JQ_UPDATER", kAgentVersion, true};
    expected.host = {"RequestDataTest", "2.5", false};  // this test program is not signed
    GetOSVersionString(expected.osVersion);
    expected.locale = locale;
    expected.cefVersion = kTemplateCefVersion;
    expected.zsw = {"ZSWService", "6.4.0.40", true};
    return expected;
  }

  std::string unsignedAgent_;
  std::string signedAgent_;
};

TEST_F(CfuRequestDataTest, TheServiceReceivesWhatTheMachineAndTheClientFolderShow) {
  struct Case {
    const char* name;
    const char* lcAll;
    std::function<void(const fs::path& folder)> change;
    bool clientInstalled;
    std::function<void(ExpectedRequest&)> expect;
  };
  const auto nothing = [](const fs::path&) {};
  const std::vector<Case> cases = {
      {"a signed client in a healthy folder", "de_DE.UTF-8", nothing, true, [](ExpectedRequest&) {}},
      {"a signed client whose folder fails the health check", "de_DE.UTF-8",
       [](const fs::path& folder) { fs::remove(folder / "BrakkenControl.dll"); }, true,
       [](ExpectedRequest& e) { e.client.isSigned = false; }},
      {"no ZSWService.exe", "de_DE.UTF-8", [](const fs::path& folder) { fs::remove(folder / "ZSWService.exe"); },
       true,
       [](ExpectedRequest& e) {
         e.zsw = {"ZSWService", "", false};
         e.client.isSigned = false;  // the health check wants the service program too
       }},
      {"an unsigned updater library", "de_DE.UTF-8",
       [&](const fs::path& folder) {
         fs::copy_file(unsignedAgent_, folder / "libZarvoJQUpdater.so", fs::copy_options::overwrite_existing);
       },
       true, [](ExpectedRequest& e) { e.agent.isSigned = false; }},
      {"no embedded browser library", "de_DE.UTF-8", [](const fs::path& folder) { fs::remove(folder / "libcef.dll"); },
       true, [](ExpectedRequest& e) { e.cefVersion.clear(); }},
      {"no client installed", "de_DE.UTF-8", nothing, false,
       [](ExpectedRequest& e) { e.client = {"ZARVO_JQ_CLIENT_APP", "", false}; }},
      {"the C locale", "C", nothing, true, [](ExpectedRequest& e) { e.locale.clear(); }},
  };
  std::unique_ptr<peers::VendorServicePeer> service = startMainService({});
  zjqtest::LocaleEnvironment restore;
  zjqtest::LogTail tail(logPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layOutClientFolder();
    c.change(clientFolder());
    zjqtest::LocaleEnvironment::set("LC_ALL", c.lcAll);
    ExpectedRequest expected = healthyFolderRequest(c.lcAll == std::string("C") ? "" : "de_DE");
    c.expect(expected);

    UpdaterRequest request{6, "RequestDataTest", "2.5", nullptr, nullptr, nullptr};
    CFURequestData data;
    std::string clientPath = c.clientInstalled ? (clientFolder() / "ZarvoJQClient.exe").string() : "";
    prepareDataForCFU(&request, &data, clientPath, log_);
    UpdateAnswer answer;
    ASSERT_EQ(ZarvoJQTYXWrapper::checkForUpdate(data, answer), 0);

    ASSERT_FALSE(service->requests().empty());
    std::string received = service->requests().back().document;
    EXPECT_EQ(zjqtest::treeDifference(received, expected.document()), "") << received;
    std::vector<std::string> lines = zjqtest::messagesOf(tail.newLines(), "ZarvoJQUpdaterCFU");
    std::vector<std::string> expectedLines = {"Preparing Data For CFU started", "Preparing Data For CFU started"};
    if (expected.cefVersion.empty()) expectedLines.insert(expectedLines.begin() + 1, "One or more CEF related files are missing");
    EXPECT_EQ(lines, expectedLines);
  }
  EXPECT_FALSE(getMachineId().empty());
}

TEST_F(CfuRequestDataTest, AMissingRequestOrRecordFillsNothing) {
  UpdaterRequest request{6, "RequestDataTest", "2.5", nullptr, nullptr, nullptr};
  CFURequestData data;
  zjqtest::LogTail tail(logPath());
  prepareDataForCFU(nullptr, &data, "", log_);
  prepareDataForCFU(&request, nullptr, "", log_);
  EXPECT_EQ(data.machineId, "");
  EXPECT_EQ(data.host.name, "");
  std::vector<zjqtest::LogLine> lines = zjqtest::linesOf(tail.newLines(), "ZarvoJQUpdaterCFU");
  EXPECT_EQ(lines, (std::vector<zjqtest::LogLine>{{"[DEBUG]", "ZarvoJQUpdaterCFU", "No memory to fill for update check data"},
                                                  {"[DEBUG]", "ZarvoJQUpdaterCFU", "No memory to fill for update check data"}}));
}

}  // namespace
