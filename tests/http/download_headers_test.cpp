// The header queries a downloader makes, through synchronous pull reads: size, ETag and
// Last-Modified from a HEAD request to nginx, byte ranges (206 with Content-Range), a server that
// ignores ranges, a changing ETag, Retry-After, and a receive buffer that fills ahead of the reader
// up to its bound.
#include "platform/http/http_errors.h"
#include "testpeers/faultserver/body_pattern.h"
#include "testpeers/launch/fault_server_peer.h"
#include "testpeers/launch/nginx_peer.h"
#include "tests/http/facade_client.h"
#include "tests/http/network_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace platform::http;

// 3145745 bytes: more than the 1 MiB bound set in the last test, less than the default buffer, and
// 17 bytes past a multiple of the 64 KiB read buffer, so a body never divides evenly into full
// reads.
constexpr std::uint64_t kFileSize = 3 * 1024 * 1024 + 17;

class DownloadHeadersTest : public zjqtest::NetworkTest {
 protected:
  // Members are initialised before this body runs, so the peers already exist when the file is
  // written; it just has to be there before the first request. The temporary stream is flushed and
  // closed at the end of its statement.
  DownloadHeadersTest() {
    std::filesystem::create_directories(root());
    std::ofstream(root() + "/file.bin", std::ios::binary) << faultserver::patternBytes(0, kFileSize);
  }

  std::string root() const { return work() + "/files"; }
  // Creates the directory itself because it is called from the initialiser of nginx, ahead of the
  // constructor body.
  std::string nginxWork() const {
    std::filesystem::create_directories(work() + "/nginx");
    return work() + "/nginx";
  }

  // A sent request whose final headers are there.
  std::unique_ptr<Request> answered(const zjqtest::RequestSpec& spec) {
    // Each call replaces session_. A test that holds two requests therefore relies on the earlier
    // one staying usable after its session object is gone.
    std::unique_ptr<Request> request = zjqtest::openRequest(spec, SessionMode::Synchronous, session_);
    // An HTTP error status is still an answer: receiveResponse succeeds for 416 or 503, and the
    // caller checks the code.
    if (!request || !request->send(spec.headers, "") || !request->receiveResponse()) {
      ADD_FAILURE() << spec.url << ": " << platform::lastError();
      return nullptr;
    }
    return request;
  }

  static std::string body(Request& request) {
    std::string out;
    std::string buffer(65536, '\0');
    // Starts at 1 merely to enter the loop; a successful read of 0 bytes marks the end of the
    // body. On a failure the bytes read so far are returned and the test is marked as failed.
    for (std::size_t read = 1; read > 0;) {
      if (!request.readData(buffer.data(), buffer.size(), &read)) {
        ADD_FAILURE() << "read failed: " << platform::lastError();
        break;
      }
      out.append(buffer.data(), read);
    }
    return out;
  }

  // Its arguments need nothing but work() from the base class, which is complete before any member
  // is initialised.
  peers::NginxPeer nginx{root(), nginxWork()};
  peers::FaultServerPeer faults{work()};

 private:
  std::unique_ptr<Session> session_;
};

TEST_F(DownloadHeadersTest, HeadGivesSizeETagAndLastModified) {
  std::unique_ptr<Request> head = answered(zjqtest::requestTo(nginx.url("/file.bin"), "HEAD"));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->statusCode(), 200);
  EXPECT_EQ(head->header("Content-Length"), std::to_string(kFileSize));
  std::optional<std::string> etag = head->header("ETag");
  ASSERT_TRUE(etag);
  EXPECT_TRUE(etag->starts_with("\"") && etag->ends_with("\"")) << *etag;
  EXPECT_TRUE(head->header("Last-Modified"));
  EXPECT_EQ(head->header("Accept-Ranges"), "bytes");
  // Cleared first, so that the code checked below must come from the missing header.
  platform::setLastError(0);
  EXPECT_FALSE(head->header("Retry-After"));
  EXPECT_EQ(platform::lastError(), kErrorHeaderNotFound);
  std::optional<std::string> raw = head->rawHeaders();
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->starts_with("HTTP/1.1 200 OK\r\n")) << *raw;
  EXPECT_TRUE(raw->ends_with("\r\n\r\n"));
  // Content-Length announces the full size, yet a HEAD answer has no body, so the first read must
  // already report the end.
  EXPECT_EQ(body(*head), "");

  // The same ETag on every request for an unchanged file.
  std::unique_ptr<Request> again = answered(zjqtest::requestTo(nginx.url("/file.bin"), "HEAD"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->header("ETag"), etag);
}

// Both ends are inclusive, as in the Range header: first 0 and last 0 ask for one byte.
struct RangeCase {
  std::uint64_t first;
  std::optional<std::uint64_t> last;  // nothing: to the end
};

TEST_F(DownloadHeadersTest, RangesComeBackAs206WithTheirBytes) {
  // The first byte alone; the last two bytes; exactly 2 MiB from an odd offset (2097251 - 100 + 1
  // = 2097152); and an open range to the end of the file.
  const RangeCase cases[] = {{0, 0}, {kFileSize - 2, kFileSize - 1}, {100, 2097251}, {3000000, std::nullopt}};
  for (const RangeCase& range : cases) {
    std::string header = "Range: bytes=" + std::to_string(range.first) + "-" +
                         (range.last ? std::to_string(*range.last) : std::string());
    SCOPED_TRACE(header);
    std::unique_ptr<Request> request = answered(zjqtest::requestTo(nginx.url("/file.bin"), "GET", header));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->statusCode(), 206);
    // For the open range from 3000000 the last byte is 3145744 and the length 145745, so
    // Content-Range must read "bytes 3000000-3145744/3145745".
    std::uint64_t last = range.last.value_or(kFileSize - 1);
    std::uint64_t length = last - range.first + 1;
    EXPECT_EQ(request->header("Content-Length"), std::to_string(length));
    EXPECT_EQ(request->header("Content-Range"), "bytes " + std::to_string(range.first) + "-" + std::to_string(last) +
                                                    "/" + std::to_string(kFileSize));
    // The pattern depends on the offset, so bytes from the wrong place do not match. Comparing
    // inside EXPECT_TRUE keeps a mismatch from printing megabytes.
    EXPECT_TRUE(body(*request) == faultserver::patternBytes(range.first, length));
  }
}

TEST_F(DownloadHeadersTest, RangeBeyondTheEndIs416) {
  std::unique_ptr<Request> request = answered(zjqtest::requestTo(nginx.url("/file.bin"), "GET", "Range: bytes=9999999-"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->statusCode(), 416);
  // With no satisfiable range an asterisk takes its place, and the total size still follows the
  // slash.
  EXPECT_EQ(request->header("Content-Range"), "bytes */" + std::to_string(kFileSize));
}

TEST_F(DownloadHeadersTest, ServerThatIgnoresRangesAnswers200WithTheWholeBody) {
  std::unique_ptr<Request> request =
      answered(zjqtest::requestTo(faults.url("/f?size=5000&ranges=ignore"), "GET", "Range: bytes=4998-4999"));
  ASSERT_TRUE(request);
  // The status alone tells the caller that its range was ignored: with 200 the body starts at byte
  // 0, not at 4998, and must not be appended to a partial file.
  EXPECT_EQ(request->statusCode(), 200);
  EXPECT_EQ(request->header("Content-Length"), "5000");
  platform::setLastError(0);
  EXPECT_FALSE(request->header("Content-Range"));
  EXPECT_EQ(platform::lastError(), kErrorHeaderNotFound);
  EXPECT_EQ(body(*request), faultserver::patternBytes(0, 5000));
}

TEST_F(DownloadHeadersTest, ChangingETagDiffersBetweenRequests) {
  std::unique_ptr<Request> first = answered(zjqtest::requestTo(faults.url("/f?size=10&etag=changing"), "HEAD"));
  std::unique_ptr<Request> second = answered(zjqtest::requestTo(faults.url("/f?size=10&etag=changing"), "HEAD"));
  ASSERT_TRUE(first && second);
  // Both must be present before they are compared, since a missing header would also differ from a
  // present one.
  ASSERT_TRUE(first->header("ETag") && second->header("ETag"));
  EXPECT_NE(first->header("ETag"), second->header("ETag"));
  std::unique_ptr<Request> steady = answered(zjqtest::requestTo(faults.url("/f?size=10"), "HEAD"));
  std::unique_ptr<Request> steadyAgain = answered(zjqtest::requestTo(faults.url("/f?size=10"), "HEAD"));
  ASSERT_TRUE(steady && steadyAgain);
  EXPECT_EQ(steady->header("ETag"), steadyAgain->header("ETag"));
}

TEST_F(DownloadHeadersTest, BackOffAnswersCarryRetryAfter) {
  for (int status : {408, 429, 503, 504}) {
    SCOPED_TRACE(status);
    std::unique_ptr<Request> request =
        answered(zjqtest::requestTo(faults.url("/f?retry-after=42&status=" + std::to_string(status))));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->statusCode(), status);
    EXPECT_EQ(request->header("Retry-After"), "42");
  }
}

// Polls what is buffered until `done` says so or 30 s passed; the last count seen.
template <typename Done>
std::size_t availableOnceDone(Request& request, Done done) {
  // Nothing is read while polling, so the count can only grow as the body arrives. Running out of
  // time is not reported here; the caller sees it as a count that is too small.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  std::size_t available = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!request.queryDataAvailable(&available)) {
      ADD_FAILURE() << "query failed: " << platform::lastError();
      break;
    }
    if (done(available)) break;
    std::this_thread::yield();
  }
  return available;
}

TEST_F(DownloadHeadersTest, BodyIsReceivedAheadOfTheReaderUpToTheBufferBound) {
  std::unique_ptr<Request> whole = answered(zjqtest::requestTo(nginx.url("/file.bin")));
  ASSERT_TRUE(whole);
  // With the default buffer (8 MiB) the whole file arrives while nobody reads.
  EXPECT_EQ(availableOnceDone(*whole, [](std::size_t n) { return n >= kFileSize; }), kFileSize);
  EXPECT_TRUE(body(*whole) == faultserver::patternBytes(0, kFileSize));

  // Smaller than the file, so the transfer cannot finish until somebody reads.
  constexpr std::size_t kBound = 1 << 20;
  // Written before the second request is opened, which is the one that has to keep to the bound.
  sandbox.writeSettings("http.caFile = " + certs.caFile + "\nhttp.receiveBufferBytes = " + std::to_string(kBound) + "\n");
  std::unique_ptr<Request> bounded = answered(zjqtest::requestTo(nginx.url("/file.bin")));
  ASSERT_TRUE(bounded);
  // It fills to within one libcurl chunk of the bound and never past it.
  std::size_t filled = availableOnceDone(*bounded, [](std::size_t n) { return n >= kBound - (512 << 10); });
  // At least 524288 of the 1048576 bytes must be buffered, which shows that receiving runs ahead
  // of the reader even with a small bound.
  EXPECT_GE(filled, kBound - (512 << 10));
  EXPECT_LE(filled, kBound);
  // Reading makes room again, so the transfer must resume and deliver all 3 MiB through the 1 MiB
  // buffer without a gap.
  EXPECT_TRUE(body(*bounded) == faultserver::patternBytes(0, kFileSize));
}

}  // namespace
