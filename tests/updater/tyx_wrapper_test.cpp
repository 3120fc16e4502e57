// The updater's wrapper over the service client: the status of every service-client code with its
// line, and the check for update against the vendor-service double.
#include "updater/tyx_wrapper.h"

#include "tests/updater/service_fixture.h"
#include "zarvojq/updater.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zjqtest::LogLine;

constexpr char kComponent[] = "ZarvoJQTYXWrapper";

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

}  // namespace
