// The transport's rules that need no peer: error numbers to transport statuses, the answer
// buffer's growth, the receive time-out, the default header table, the text conversion and the
// proxy fields.
#include "serviceclient/default_headers.h"
#include "serviceclient/http_request_context.h"
#include "serviceclient/http_send.h"
#include "serviceclient/proxy_details.h"
#include "serviceclient/transport_status.h"
#include "serviceclient/wide_text.h"
#include "tests/serviceclient/service_client_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zjqtest::tyxLogged;
using zjqtest::TyxLine;
using zjqtest::TyxLines;

class TransportRulesTest : public zjqtest::ServiceClientTest {};

TEST_F(TransportRulesTest, ErrorNumbersMapToTransportStatuses) {
  struct Case {
    platform::Win32Error error;
    int status;
  };
  const std::vector<Case> cases = {
      {0, kTransportDone},           {8, kTransportNoMemory},         {87, kTransportSystemError},
      {12000, kTransportSystemError}, {12001, kTransportHttpError},    {12002, kTransportHttpError},
      {12005, kTransportInvalidUrl},  {12007, kTransportNameNotResolved}, {12029, kTransportHttpError},
      {12175, kTransportSecureFailure}, {12185, kTransportHttpError},  {12186, kTransportSystemError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TyxLines::instance().take();
    EXPECT_EQ(mapWinHttpError(c.error), c.status);
    std::vector<TyxLine> lines = TyxLines::instance().take();
    if (c.error == 0) EXPECT_TRUE(lines.empty());
    else EXPECT_TRUE(tyxLogged(lines, kTyxLogError, "windows error: " + std::to_string(c.error)));
  }
}

TEST_F(TransportRulesTest, AnswerBufferGrowsInStepsOfWhatThePendingDataNeeds) {
  struct Case {
    std::size_t capacity, length, available, grown;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 8192},          // the end of an empty body still makes room for the terminator
      {0, 0, 8191, 8192},       // 8191 bytes and the terminator fit
      {0, 0, 8192, 16384},      // the terminator needs one byte more
      {0, 0, 20000, 24576},
      {8192, 8000, 191, 8192},  // fits as it is
      {8192, 8000, 192, 16384},
      {8192, 8191, 20000, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.capacity) + "/" + std::to_string(c.length) + "+" + std::to_string(c.available));
    std::size_t grown = grownAnswerCapacity(c.capacity, c.length, c.available);
    EXPECT_EQ(grown, c.grown);
    EXPECT_GE(grown, c.length + c.available + 1);
  }
}

TEST_F(TransportRulesTest, OnlyTimeOutsAbove125SecondsSetTheReceiveTimeOut) {
  EXPECT_EQ(receiveTimeoutFor(60), std::chrono::milliseconds(30000));
  EXPECT_EQ(receiveTimeoutFor(125), std::chrono::milliseconds(30000));
  EXPECT_EQ(receiveTimeoutFor(126), std::chrono::milliseconds(31000));
  EXPECT_EQ(receiveTimeoutFor(200), std::chrono::milliseconds(105000));
  writeSettings("serviceClient.receiveTimeoutMs = 1500\n");
  EXPECT_EQ(receiveTimeoutFor(60), std::chrono::milliseconds(1500));
  EXPECT_EQ(receiveTimeoutFor(126), std::chrono::milliseconds(31000));
}

TEST_F(TransportRulesTest, DefaultHeadersAreOrderedByName) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  Pairs expected = {
      {"Accept-Encoding", "gzip"},
      {"Connection", "close"},
      {"Content-Encoding", "gzip"},
      {"Content-Type", "application/xml; charset=utf-8"},
      {"User-Agent", "ZARVO_TYX_CLIENT_WIN_1.0"},
  };
  const HeaderMap& table = defaultHeaderMap();
  EXPECT_EQ(Pairs(table.begin(), table.end()), expected);
}

TEST_F(TransportRulesTest, Utf8ToWideReplacesInvalidSequencesAndRefusesOnlyNull) {
  std::u16string out;
  EXPECT_EQ(utf8ToWide(std::string(300, 'u').c_str(), out), kWideDone);
  EXPECT_EQ(out, std::u16string(300, u'u'));
  EXPECT_EQ(utf8ToWide("caf\xc3\xa9 \xf0\x9f\x94\x91", out), kWideDone);
  EXPECT_EQ(out, u"caf\u00e9 \U0001F511");
  EXPECT_EQ(utf8ToWide("a\xff" "b\xc3", out), kWideDone);
  EXPECT_EQ(out, u"a\uFFFDb\uFFFD");

  out = u"kept";
  TyxLines::instance().take();
  EXPECT_EQ(utf8ToWide(nullptr, out), kWideNullText);
  EXPECT_EQ(out, u"kept");
  EXPECT_TRUE(tyxLogged(TyxLines::instance().take(), kTyxLogError, "NULL Input to convert to wide string."));
}

TEST_F(TransportRulesTest, ProxyFieldsAreCutTo256Characters) {
  ProxyDetails details;
  copyProxyField(details.userName, std::string(300, 'u').c_str());
  EXPECT_EQ(std::string(details.userName), std::string(256, 'u'));
  copyProxyField(details.userName, "short");
  EXPECT_EQ(std::string(details.userName), "short");
  copyProxyField(details.userName, nullptr);
  EXPECT_EQ(std::string(details.userName), "");
}

}  // namespace
