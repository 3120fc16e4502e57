// The URL split ("crack URL") and the request headers' add and replace rules.
#include "platform/base/win_error.h"
#include "platform/http/crack_url.h"
#include "platform/http/http_errors.h"
#include "platform/http/request_headers.h"
#include "platform/http/response_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::http;

struct CrackCase {
  std::string url;
  bool decode;
  platform::Win32Error error;  // 0: the parts below
  Scheme scheme = Scheme::Http;
  std::string host = "";
  std::uint16_t port = 0;
  std::string path = "";
};

TEST(CrackUrlTest, SplitsHttpAndHttpsUrls) {
  const std::string longHost(255, 'h');
  const std::string longPath = "/" + std::string(1022, 'p');
  const std::vector<CrackCase> cases = {
      {"https://service.example/api/v1", false, 0, Scheme::Https, "service.example", 443, "/api/v1"},
      {"http://service.example", false, 0, Scheme::Http, "service.example", 80, "/"},
      {"HTTPS://Service.Example:8443", false, 0, Scheme::Https, "Service.Example", 8443, "/"},
      {"http://127.0.0.1:8080/a%20b", false, 0, Scheme::Http, "127.0.0.1", 8080, "/a%20b"},
      {"http://127.0.0.1:8080/a%20b%2", true, 0, Scheme::Http, "127.0.0.1", 8080, "/a b%2"},
      {"http://[::1]:81/x", false, 0, Scheme::Http, "::1", 81, "/x"},
      {"https://[::1]/x", false, 0, Scheme::Https, "::1", 443, "/x"},
      {"http://h.example/p?q=1#part", false, 0, Scheme::Http, "h.example", 80, "/p?q=1"},
      {"http://h.example?q=1", false, 0, Scheme::Http, "h.example", 80, "/?q=1"},
      {"http://user:secret@h.example/p", false, 0, Scheme::Http, "h.example", 80, "/p"},
      {"http://" + longHost + "/", false, 0, Scheme::Http, longHost, 80, "/"},
      {"http://h.example" + longPath, false, 0, Scheme::Http, "h.example", 80, longPath},
      {"http://" + longHost + "h/", false, kErrorInsufficientBuffer},
      {"http://h.example" + longPath + "p", false, kErrorInsufficientBuffer},
      {"ftp://h.example/", false, kErrorInvalidUrl},
      {"h.example/path", false, kErrorInvalidUrl},
      {"http:/h.example/", false, kErrorInvalidUrl},
      {"http:///path", false, kErrorInvalidUrl},
      {"http://:80/", false, kErrorInvalidUrl},
      {"http://h.example:0/", false, kErrorInvalidUrl},
      {"http://h.example:65536/", false, kErrorInvalidUrl},
      {"http://h.example:8x/", false, kErrorInvalidUrl},
      {"http://[::1/", false, kErrorInvalidUrl},
  };
  for (const CrackCase& entry : cases) {
    SCOPED_TRACE(entry.url.substr(0, 80));
    platform::setLastError(0);
    std::optional<CrackedUrl> cracked = crackUrl(entry.url, entry.decode);
    if (entry.error) {
      EXPECT_FALSE(cracked);
      EXPECT_EQ(platform::lastError(), entry.error);
      continue;
    }
    ASSERT_TRUE(cracked) << platform::lastError();
    EXPECT_EQ(cracked->scheme, entry.scheme);
    EXPECT_EQ(cracked->host, entry.host);
    EXPECT_EQ(cracked->port, entry.port);
    EXPECT_EQ(cracked->path, entry.path);
  }
}

std::vector<std::string> lines(const RequestHeaders& headers) {
  std::vector<std::string> out;
  for (const RequestHeaders::Field& field : headers.fields()) out.push_back(field.name + ": " + field.value);
  return out;
}

TEST(RequestHeadersTest, AddKeepsTheOrderAndReplaceEditsInPlace) {
  RequestHeaders headers;
  ASSERT_TRUE(headers.add("OSType: WIN", HeaderMode::AddOrReplace));
  ASSERT_TRUE(headers.add("Content-Length: 5\r\nAccept-Encoding: gzip\r\n", HeaderMode::AddOrReplace));
  ASSERT_TRUE(headers.add("X-Twice: 1\nx-twice:2", HeaderMode::Add));
  ASSERT_TRUE(headers.add("content-length:  7 ", HeaderMode::AddOrReplace));
  ASSERT_TRUE(headers.add("X-TWICE: 3", HeaderMode::AddOrReplace));
  ASSERT_TRUE(headers.add("\r\n\r\n", HeaderMode::Add));
  EXPECT_EQ(lines(headers), (std::vector<std::string>{"OSType: WIN", "content-length: 7", "Accept-Encoding: gzip",
                                                      "X-TWICE: 3", "x-twice: 2"}));
  EXPECT_TRUE(headers.has("CONTENT-LENGTH"));
  EXPECT_FALSE(headers.has("Content"));
}

TEST(RequestHeadersTest, ALineWithoutNameAddsNothingOfItsText) {
  RequestHeaders headers;
  for (const char* text : {"Good: 1\r\nno colon here", ": no name", "Good: 1\nAlso-Good: 2\nbad"}) {
    platform::setLastError(0);
    EXPECT_FALSE(headers.add(text, HeaderMode::Add)) << text;
    EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
  }
  EXPECT_TRUE(headers.fields().empty());
}

TEST(ResponseHeadersTest, ValuesSchemesAndTheRawBlock) {
  ResponseHeaders block("HTTP/1.1 407 Proxy Authentication Required\r\n");
  block.addLine("Proxy-Authenticate: NTLM\r\n");
  block.addLine("proxy-authenticate: Basic realm=\"a, b\", Negotiate\r\n");
  block.addLine("X-Folded: one\r\n");
  block.addLine("\t two\r\n");
  block.addLine("Set-Cookie: a=1\r\n");
  block.addLine("Set-Cookie: b=2\r\n");
  EXPECT_EQ(block.status(), 407);
  EXPECT_EQ(block.value("x-folded"), "one two");
  EXPECT_EQ(block.value("SET-COOKIE"), "a=1, b=2");
  EXPECT_FALSE(block.value("ETag"));
  AuthSchemes schemes = block.authSchemes();
  EXPECT_EQ(schemes.supported, kAuthSchemeNtlm | kAuthSchemeBasic | kAuthSchemeNegotiate);
  EXPECT_EQ(schemes.first, kAuthSchemeNtlm);
  EXPECT_EQ(schemes.target, kAuthTargetProxy);
  EXPECT_EQ(block.raw(),
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n"
            "proxy-authenticate: Basic realm=\"a, b\", Negotiate\r\nX-Folded: one two\r\n"
            "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n");
}

TEST(ResponseHeadersTest, TheStatusIsThreeDigitsOrNone) {
  const struct {
    const char* statusLine;
    int status;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", 200}, {"HTTP/2 404", 404},         {"HTTP/1.1 099 low", 99},
      {"HTTP/1.1 20 short", 0},     {"HTTP/1.0", 0},             {"HTTP/1.1 -12 signed", 0},
      {"HTTP/1.1 +20 signed", 0},   {"HTTP/1.1  200 blank", 0},  {"HTTP/1.1 2x0 letter", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ResponseHeaders(c.statusLine).status(), c.status) << c.statusLine;
}

}  // namespace
