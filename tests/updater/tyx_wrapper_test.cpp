// The updater's wrapper over the service client: the status of every service-client code with its
// line, and the check for update, the package's download and the latest client's fetch against the
// vendor-service double.
#include "updater/tyx_wrapper.h"

#include "tests/updater/service_fixture.h"
#include "zarvojq/updater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zjqtest::LogLine;

constexpr char kComponent[] = "ZarvoJQTYXWrapper";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TyxWrapperTest : public zjqtest::UpdaterServiceTest {
 protected:
  std::vector<LogLine> newLines() { return zjqtest::linesOf(tail_.newLines(), kComponent); }

  zjqtest::LogTail tail_{logPath()};
};

TEST_F(TyxWrapperTest, EveryServiceClientCodeHasItsStatusAndLine) {
  constexpr int kUnknown = UpdaterStatus_Unknown;
  struct Case {
    int code;
    int status;
    std::string line;
  };
  const std::string generic = "Communication Error - Generic Error - ";
  const std::string httpFailure = "Communication Error - HTTP Failure - ";
  const std::string sslFailure = "Communication Failure - SSL Failure - ";
  const std::string unknown = "TYX Unknown Error - ";
  const std::vector<Case> cases = {
      {-1, kUnknown, unknown + "-1"},
      {0, kUnknown, unknown + "0"},
      {1, kUnknown, unknown + "1"},
      {6, kUnknown, unknown + "6"},
      {7, 1025, "Malformed XML"},
      {8, kUnknown, unknown + "8"},
      {15, kUnknown, unknown + "15"},
      {18, kUnknown, unknown + "18"},
      {19, 1025, "Malformed XML"},
      {20, kUnknown, unknown + "20"},
      {256, kUnknown, unknown + "256"},
      {257, 522, "Communication Error - Cancel"},
      {258, 521, "Communication Error - TimeOut"},
      {259, 515, "Communication Error - Invalid Response"},
      {260, 516, "Communication Error - Invalid Server URL"},
      {261, 512, generic + "261"},
      {263, 512, generic + "263"},
      {265, 512, generic + "265"},
      {266, 513, "Communcation Error - HTTP Error >=  400 and < 500"},
      {267, 514, "Communcation Error - HTTP Error >=  500 and < 600"},
      {268, kUnknown, unknown + "268"},
      {320, kUnknown, unknown + "320"},
      {321, 512, generic + "321"},
      {322, 512, generic + "322"},
      {323, 512, generic + "323"},
      {324, 520, httpFailure + "324"},
      {325, kUnknown, unknown + "325"},
      {326, 517, sslFailure + "326"},
      {327, kUnknown, unknown + "327"},
      {336, kUnknown, unknown + "336"},
      {337, 520, httpFailure + "337"},
      {338, 520, httpFailure + "338"},
      {339, kUnknown, unknown + "339"},
      {352, kUnknown, unknown + "352"},
      {353, 517, sslFailure + "353"},
      {354, 517, sslFailure + "354"},
      {355, 517, sslFailure + "355"},
      {356, kUnknown, unknown + "356"},
      {416, kUnknown, unknown + "416"},
      {417, 512, generic + "417"},
      {418, 512, generic + "418"},
      {419, 520, httpFailure + "419"},
      {420, kUnknown, unknown + "420"},
      {432, kUnknown, unknown + "432"},
      {433, 520, httpFailure + "433"},
      {434, 523, httpFailure + "434"},
      {435, 520, httpFailure + "435"},
      {436, kUnknown, unknown + "436"},
      {445, kUnknown, unknown + "445"},
      {446, 518, "Communication Error - HTTP Proxy Auth Request"},
      {447, 519, "Communcation Error - HTTP Proxy Auth Failed"},
      {448, kUnknown, unknown + "448"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ZarvoJQTYXWrapper::statusToText(c.code), c.status);
    EXPECT_EQ(newLines(), (std::vector<LogLine>{{"[ERROR]", kComponent, c.line}}));
  }
}

TEST_F(TyxWrapperTest, TheServiceClientsLinesAreWrittenAsTheyAre) {
  ZarvoJQTYXWrapper::tyxLogCallback(4, "100% of %s and %d");
  ZarvoJQTYXWrapper::tyxLogCallback(2, "failed");
  EXPECT_EQ(newLines(), (std::vector<LogLine>{{"[INFO]", kComponent, "100% of %s and %d"},
                                              {"[ERROR]", kComponent, "failed"}}));
}

TEST_F(TyxWrapperTest, TheCheckTakesTheServicesDecision) {
  struct Case {
    const char* name;
    std::string rule;
    int status;
    std::string answer;  // location|checksum|wait
    std::string line;    // the line between "started" and "ended"
  };
  const auto offer = [&](const char* serviceUpdate, const char* wait) {
    return "update = 200 " + sealed(std::string("<response><update version=\"6.4.0.41\" "
                                                "location=\"https://cdn.test/p.zip\" checksum=\"AB12\" "
                                                "service_update=\"") +
                                    serviceUpdate + "\" /><wait>" + wait + "</wait></response>");
  };
  const std::vector<Case> cases = {
      {"no update: only the wait", "update = 200 default", 0, "||86400", "No new update found for client app"},
      {"an update that concerns the service", offer("true", "3600"), 263, "https://cdn.test/p.zip|AB12|3600",
       "New update found for client app"},
      {"the word capitalised", offer("True", "3600"), 262, "https://cdn.test/p.zip|AB12|3600",
       "New update found for client app"},
      {"a client update only", offer("false", ""), 262, "https://cdn.test/p.zip|AB12|",
       "New update found for client app"},
      {"HTTP 503", "update = 503 none", 514, "||", "Communcation Error - HTTP Error >=  500 and < 600"},
      {"HTTP 404", "update = 404 none", 513, "||", "Communcation Error - HTTP Error >=  400 and < 500"},
      {"another answer document", "update = 200 " + sealed("<MachineEventsResponse />"), 1025, "||",
       "Malformed XML"},
      {"an answer that decrypts to nothing", "update = 200 " + sealed(""), UpdaterStatus_Unknown, "||",
       "TYX Unknown Error - 0"},
  };
  CFURequestData data;
  data.os = {"WIN", "6.1.0", "en_US"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<peers::VendorServicePeer> service = startMainService({c.rule});
    UpdateAnswer answer;
    EXPECT_EQ(ZarvoJQTYXWrapper::checkForUpdate(data, answer), c.status);
    EXPECT_EQ(answer.location + "|" + answer.checksum + "|" + answer.wait, c.answer);
    std::vector<LogLine> lines = newLines();
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0].message, "Check for update started");
    EXPECT_EQ(lines[1].message, c.line);
    EXPECT_EQ(lines[2].message, "Check for update ended");
    EXPECT_EQ(service->requests().size(), 1u) << "one request per check";
  }
}

TEST_F(TyxWrapperTest, TheDownloadLeavesThePackageOrNothing) {
  const std::string package = work() + "/ZarvoJQClient.zip";
  const std::string served = work() + "/served.zip";
  std::ofstream(served, std::ios::binary) << "PK\x03\x04 a package's bytes";
  std::unique_ptr<peers::VendorServicePeer> service =
      startMainService({"package = " + served}, "download.adaptorPollMs = 20\n");
  struct Case {
    const char* name;
    std::string location;
    int status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a package the service serves", service->url("/packages/served.zip"), 0, "Client successfully downloaded"},
      {"a location that answers 404", service->url("/packages/missing.zip"), UpdaterStatus_Unknown,
       "TYX Unknown Error - 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZarvoJQTYXWrapper::downloadClient(c.location, package), c.status);
    EXPECT_EQ(fs::exists(package), c.status == 0);
    if (c.status == 0) {
      EXPECT_EQ(readAll(package), readAll(served));
      fs::remove(package);
    }
    EXPECT_EQ(zjqtest::messagesOf(tail_.newLines(), kComponent),
              (std::vector<std::string>{"Client application download from server started", c.line,
                                        "Client application download from server ended"}));
  }
}

TEST_F(TyxWrapperTest, TheLatestClientIsFetchedOnlyWhenTheServiceOffersItAlone) {
  const std::string package = work() + "/ZarvoJQClient.zip";
  const std::string served = work() + "/served.zip";
  std::ofstream(served, std::ios::binary) << "PK\x03\x04 a package's bytes";
  const auto offer = [&](const char* location, const char* serviceUpdate) {
    return "update = 200 " + sealed(std::string("<response><update version=\"6.4.0.41\" location=\"") + location +
                                    "\" checksum=\"{package-sha1}\" service_update=\"" + serviceUpdate +
                                    "\" /><wait>60</wait></response>");
  };
  struct Case {
    const char* name;
    std::string rule;
    int status;
    bool offeredAlone;  // the service's checksum is handed out
    bool downloaded;
    std::vector<std::string> lines;  // between "started" and "ended", the check's own lines left out
  };
  const std::vector<Case> cases = {
      {"no update", offer("", "false"), 0, false, false, {"No update found for client application"}},
      {"a client update", offer("{package-url}", "false"), 0, true, true,
       {"Client application download from server started", "Client successfully downloaded",
        "Client application download from server ended"}},
      {"an update that concerns the service", offer("{package-url}", "true"), UpdaterStatus_JQClientMissing, false,
       false, {"Latest client application could not be downloaded"}},
      {"a location that answers 404", offer("{service-url}/packages/missing.zip", "false"), UpdaterStatus_Unknown, true,
       false, {"Client application download from server started", "TYX Unknown Error - 15",
        "Client application download from server ended"}},
      {"a failed check", "update = 500 none", UpdaterStatus_JQClientMissing, false, false,
       {"Latest client application could not be downloaded"}},
  };
  CFURequestData data;
  data.os = {"WIN", "6.1.0", "en_US"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<peers::VendorServicePeer> service =
        startMainService({c.rule, "package = " + served}, "download.adaptorPollMs = 20\n");
    std::string checksum;
    EXPECT_EQ(ZarvoJQTYXWrapper::downloadLatestClient(package, data, checksum), c.status);
    EXPECT_EQ(fs::exists(package), c.downloaded);
    EXPECT_EQ(checksum.size(), c.offeredAlone ? 40u : 0u) << "the service's checksum of the package";
    fs::remove(package);
    std::vector<std::string> lines;
    for (const std::string& line : zjqtest::messagesOf(tail_.newLines(), kComponent))
      if (!line.starts_with("Check for update") && !line.ends_with("update found for client app") &&
          !line.starts_with("Communcation Error"))
        lines.push_back(line);
    std::vector<std::string> expected = {"Latest client application download started"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("Latest client application download ended");
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
