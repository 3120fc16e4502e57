// Both driving modes read the same bodies byte for byte: files from nginx (Content-Length), and
// chunked and close-delimited bodies from the fault server, around the 8 KiB marks and of several
// MiB, also with a receive buffer small enough that the transfer pauses and resumes many times.
#include "testpeers/faultserver/body_pattern.h"
#include "testpeers/launch/fault_server_peer.h"
#include "testpeers/launch/nginx_peer.h"
#include "tests/http/facade_client.h"
#include "tests/http/network_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::http::SessionMode;

const std::vector<std::uint64_t> kSizes = {0, 1, 8191, 8192, 8193, 5 * 1024 * 1024 + 3};

class BodyModesTest : public zjqtest::NetworkTest {
 protected:
  BodyModesTest() {
    std::filesystem::create_directories(root());
    for (std::uint64_t size : kSizes)
      std::ofstream(root() + "/" + std::to_string(size) + ".bin", std::ios::binary) << faultserver::patternBytes(0, size);
  }

  std::string root() const { return work() + "/files"; }

  // Every size through every source in both modes, read in pieces of `readSize`.
  void expectEveryBodyWhole(std::size_t readSize) {
    for (SessionMode mode : {SessionMode::Synchronous, SessionMode::Asynchronous}) {
      for (std::uint64_t size : kSizes) {
        std::string number = std::to_string(size);
        for (const std::string& url : {nginx.url("/" + number + ".bin"), faults.url("/f?body=chunked&size=" + number),
                                       faults.url("/f?body=close&size=" + number)}) {
          SCOPED_TRACE(url + " (" + zjqtest::modeName(mode) + ")");
          zjqtest::RequestSpec spec;
          spec.url = url;
          spec.readSize = readSize;
          zjqtest::Outcome outcome = zjqtest::fetch(spec, mode);
          ASSERT_TRUE(outcome.completed) << "error " << outcome.error;
          EXPECT_EQ(outcome.status, 200);
          ASSERT_EQ(outcome.body.size(), size);
          EXPECT_TRUE(outcome.body == faultserver::patternBytes(0, size));
        }
      }
    }
  }

  std::string nginxWork() {
    std::filesystem::create_directories(work() + "/nginx");
    return work() + "/nginx";
  }

  peers::NginxPeer nginx{root(), nginxWork()};
  peers::FaultServerPeer faults{work()};
};

TEST_F(BodyModesTest, BothModesReadEveryBodyWhole) { expectEveryBodyWhole(65536); }

TEST_F(BodyModesTest, SmallReadsAndASmallBufferStillDeliverEveryByte) {
  sandbox.writeSettings("http.caFile = " + certs.caFile + "\nhttp.receiveBufferBytes = 20000\n");
  expectEveryBodyWhole(8191);
}

}  // namespace
