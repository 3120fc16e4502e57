// Cancelling a request from another thread and closing it while a notification runs: the waiting
// call or the pending step ends with 12017 at once, and every call afterwards is a harmless failure.
#include "platform/http/http_errors.h"
#include "platform/sync/manual_reset_event.h"
#include "testpeers/launch/fault_server_peer.h"
#include "tests/http/facade_client.h"
#include "tests/http/network_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace platform::http;
using platform::ManualResetEvent;

// Far beyond what any of these tests may take: a cancelled wait never runs into it.
constexpr auto kReceiveTimeout = 60s;
constexpr auto kPromptly = 10s;

class CancelTest : public zjqtest::NetworkTest {
 protected:
  // A request for the fault server's `target`; the fixture keeps its session.
  std::unique_ptr<Request> open(const std::string& target, SessionMode mode) {
    zjqtest::RequestSpec spec = zjqtest::requestTo(faults.url(target));
    spec.timeouts.receive = kReceiveTimeout;
    std::unique_ptr<Request> request = zjqtest::openRequest(spec, mode, session_);
    if (!request) ADD_FAILURE() << "cannot open the request: " << platform::lastError();
    return request;
  }

  // A request for a body that stops after 1000 of its 100000 bytes.
  std::unique_ptr<Request> stallingRequest(SessionMode mode) { return open("/f?size=100000&stall=1000", mode); }

  peers::FaultServerPeer faults{work()};

 private:
  std::unique_ptr<Session> session_;
};

TEST_F(CancelTest, CancelFromAnotherThreadEndsABlockedRead) {
  std::unique_ptr<Request> request = stallingRequest(SessionMode::Synchronous);
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->send("", ""));
  ASSERT_TRUE(request->receiveResponse());
  std::string buffer(4096, '\0');
  std::size_t received = 0;
  while (received < 1000) {
    std::size_t read = 0;
    ASSERT_TRUE(request->readData(buffer.data(), buffer.size(), &read));
    ASSERT_GT(read, 0u);
    received += read;
  }
  ManualResetEvent readerBlocks;
  std::thread canceller([&] {
    readerBlocks.wait();
    request->cancel();
  });
  auto started = std::chrono::steady_clock::now();
  readerBlocks.set();
  std::size_t read = 0;
  bool readOk = request->readData(buffer.data(), buffer.size(), &read);
  platform::Win32Error error = platform::lastError();
  canceller.join();
  EXPECT_FALSE(readOk);
  EXPECT_EQ(error, kErrorOperationCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kPromptly);

  // Afterwards every call fails the same way, and a second cancel changes nothing.
  request->cancel();
  std::size_t available = 0;
  EXPECT_FALSE(request->queryDataAvailable(&available));
  EXPECT_EQ(platform::lastError(), kErrorOperationCancelled);
  EXPECT_FALSE(request->receiveResponse());
  EXPECT_EQ(platform::lastError(), kErrorOperationCancelled);
}

TEST_F(CancelTest, CancelFromAnotherThreadEndsAPendingStep) {
  std::unique_ptr<Request> request = stallingRequest(SessionMode::Asynchronous);
  ASSERT_TRUE(request);
  std::string buffer(4096, '\0');
  std::atomic<std::size_t> received{0};
  std::atomic<platform::Win32Error> error{0};
  std::atomic<int> afterError{0};
  ManualResetEvent stalled;
  ManualResetEvent ended;
  request->setStatusCallback([&](Request& handle, const Notification& notification) {
    if (ended.isSet()) ++afterError;
    switch (notification.kind) {
      case Notification::Kind::SendRequestComplete: handle.receiveResponse(); break;
      case Notification::Kind::HeadersAvailable: handle.queryDataAvailable(nullptr); break;
      case Notification::Kind::DataAvailable: handle.readData(buffer.data(), buffer.size(), nullptr); break;
      case Notification::Kind::ReadComplete:
        received += notification.value;
        // The step now pending waits for bytes that never come.
        handle.queryDataAvailable(nullptr);
        if (received >= 1000) stalled.set();
        break;
      case Notification::Kind::RequestError:
        error = notification.value;
        ended.set();
        break;
      case Notification::Kind::SecureFailure: break;
    }
  });
  ASSERT_TRUE(request->send("", ""));
  ASSERT_TRUE(stalled.waitFor(kPromptly));
  auto started = std::chrono::steady_clock::now();
  std::thread canceller([&] { request->cancel(); });
  canceller.join();
  ASSERT_TRUE(ended.waitFor(kPromptly));
  EXPECT_LT(std::chrono::steady_clock::now() - started, kPromptly);
  EXPECT_EQ(error, kErrorOperationCancelled);
  EXPECT_EQ(received, 1000u);
  EXPECT_FALSE(request->readData(buffer.data(), buffer.size(), nullptr));
  EXPECT_EQ(platform::lastError(), kErrorOperationCancelled);
  request.reset();
  EXPECT_EQ(afterError, 0);
}

TEST_F(CancelTest, ClosingWaitsForTheRunningNotificationAndSilencesTheRest) {
  std::unique_ptr<Request> request = open("/f?size=300000", SessionMode::Asynchronous);
  ASSERT_TRUE(request);
  ManualResetEvent inside;
  std::atomic<bool> closeReturned{false};
  std::atomic<bool> sawClosedHandle{false};
  std::atomic<bool> returnedBeforeUs{false};
  std::atomic<int> afterClose{0};
  request->setStatusCallback([&](Request& handle, const Notification& notification) {
    if (closeReturned) ++afterClose;
    if (notification.kind == Notification::Kind::SendRequestComplete) {
      handle.receiveResponse();
      return;
    }
    if (notification.kind != Notification::Kind::HeadersAvailable) return;
    inside.set();
    // Until the owner's close has begun: from then on every call on the handle fails with 6 and
    // starts nothing (before, the first call starts a step and later ones fail with 12019).
    auto deadline = std::chrono::steady_clock::now() + kPromptly;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!handle.queryDataAvailable(nullptr) && platform::lastError() == platform::kErrorInvalidHandle) {
        sawClosedHandle = true;
        break;
      }
      std::this_thread::yield();
    }
    if (closeReturned) returnedBeforeUs = true;
  });
  ASSERT_TRUE(request->send("", ""));
  ASSERT_TRUE(inside.waitFor(kPromptly));
  std::thread closer([&] {
    request.reset();
    closeReturned = true;
  });
  closer.join();
  EXPECT_TRUE(sawClosedHandle);
  EXPECT_FALSE(returnedBeforeUs);
  EXPECT_EQ(afterClose, 0);
}

TEST_F(CancelTest, ARequestCancelledBeforeItsSendIsNeverSent) {
  std::unique_ptr<Request> request = open("/never?size=10", SessionMode::Synchronous);
  ASSERT_TRUE(request);
  request->cancel();
  EXPECT_FALSE(request->send("", ""));
  EXPECT_EQ(platform::lastError(), kErrorOperationCancelled);
  EXPECT_FALSE(request->receiveResponse());
  request.reset();
  // A request that reaches the server is logged before its answer: one to this server proves the
  // log is written, and none other came before it.
  EXPECT_TRUE(zjqtest::fetch(zjqtest::requestTo(faults.url("/after?size=1")), SessionMode::Synchronous).completed);
  std::vector<std::string> seen = faults.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].starts_with("GET /after?size=1 ")) << seen[0];
}

}  // namespace
