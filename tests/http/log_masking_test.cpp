// What logs may show of headers and proxy texts, and which schemes a proxy can be answered with.
#include "platform/base/win_error.h"
#include "platform/http/auth_scheme.h"
#include "platform/http/http_request.h"
#include "platform/http/log_masking.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>

namespace {

using namespace platform::http;

TEST(LogMasking, SecretFieldsAndQueriesAreMaskedAndTheRestStays) {
  const std::string raw =
      "HTTP/1.1 302 Found\r\n"
      "Set-Cookie: sid=abc; Path=/\r\n"
      "set-cookie: other=def\r\n"
      "Authorization: Bearer token\r\n"
      "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"
      "Location: https://host/file.zip?sig=xyz&exp=1\r\n"
      "Link: </a?k=v>; rel=\"next\", </b?q=1>\r\n"
      "ETag: \"abc\"\r\n"
      "Content-Length: 10\r\n"
      "\r\n";
  EXPECT_EQ(headersForLog(raw),
            "HTTP/1.1 302 Found\r\n"
            "Set-Cookie: ****\r\n"
            "set-cookie: ****\r\n"
            "Authorization: ****\r\n"
            "Proxy-Authorization: ****\r\n"
            "Location: https://host/file.zip?****\r\n"
            "Link: </a?****>; rel=\"next\", </b?****>\r\n"
            "ETag: \"abc\"\r\n"
            "Content-Length: 10\r\n"
            "\r\n");
}

TEST(LogMasking, ProxyUserInformationIsMasked) {
  EXPECT_EQ(proxyTextForLog("proxy:3128"), "proxy:3128");
  EXPECT_EQ(proxyTextForLog("http://user:secret@proxy:3128"), "http://****@proxy:3128");
  EXPECT_EQ(proxyTextForLog("user:secret@proxy:3128"), "****@proxy:3128");
  EXPECT_EQ(proxyTextForLog("http=a:1; https=u:p@b:2"), "http=a:1; https=****@b:2");
}

TEST(ProxySchemes, CredentialsGoWithTheSchemesLibcurlSpeaks) {
  auto session = Session::open("agent", ProxyInfo{}, SessionMode::Synchronous);
  ASSERT_TRUE(session);
  auto connection = Connection::open(*session, "127.0.0.1", 80);
  ASSERT_TRUE(connection);
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  const std::pair<std::uint32_t, bool> schemes[] = {
      {kAuthSchemeBasic, true},
      {kAuthSchemeDigest, true},
      {kAuthSchemeNtlm, (curl->features & CURL_VERSION_NTLM) != 0},
      {kAuthSchemeNegotiate, (curl->features & CURL_VERSION_SPNEGO) != 0},
      {kAuthSchemePassport, false},
      {0, false},
  };
  for (auto [scheme, available] : schemes) {
    SCOPED_TRACE(scheme);
    EXPECT_EQ(authSchemeAvailable(scheme), available);
    auto request = Request::open(*connection, "GET", "/", false);
    EXPECT_EQ(request->setProxyCredentials(scheme, "user", "password"), available);
    if (!available) {
      EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
    }
  }
}

}  // namespace
