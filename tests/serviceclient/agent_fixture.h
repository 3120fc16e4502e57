// Tests of the service client's transport against real peers: the vendor-service double (with
// this process's service key), the fault server and tinyproxy, over TLS under the test CA. Sends
// real request envelopes through the broker and opens the answers with the request's key.
#pragma once

#include "serviceclient/communication_broker.h"
#include "serviceclient/envelope.h"
#include "serviceclient/message.h"
#include "serviceclient/proxy_details.h"
#include "testpeers/launch/vendor_service_peer.h"
#include "tests/http/network_fixture.h"
#include "tests/serviceclient/service_client_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zjqtest {

inline constexpr const char* kUpdatePath = "/server/services/update/v1";
inline constexpr const char* kUpdateRequest =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n<request>\n"
    "    <client id=\"ZarvoJQClient\" version=\"6.4.0.40\" signed=\"1\"></client>\n</request>\n";

// What the caller of the broker sees.
struct Sent {
  int status = -1;
  std::string answer;                    // as the broker handed it back
  std::optional<std::string> exception;  // what the broker threw
  int decoded = -1;                      // decryptResponse of a non-empty answer
  std::string plain;                     // the decrypted answer document
  std::chrono::milliseconds took{0};
};

class AgentTest : public NetworkTest {
 protected:
  AgentTest() {
    writeSettings("");
    TyxLines::instance().take();
    setTyxLogCallback(&TyxLines::record);
    serviceKeyPem_ = work() + "/service-key.pem";
    if (!testKeys().service.writePrivateKeyPem(serviceKeyPem_)) throw std::runtime_error("cannot write the service key");
  }
  ~AgentTest() override { setTyxLogCallback(nullptr); }

  void writeSettings(const std::string& more) {
    sandbox.writeSettings("http.caFile = " + certs.caFile + "\n" + testKeySettings() + more);
  }

  std::unique_ptr<peers::VendorServicePeer> startService(std::vector<std::string> rules,
                                                         const peers::TlsIdentity* tls,
                                                         const std::string& scenarioFile = "") {
    peers::VendorServiceSetup setup;
    setup.scenarioFile = scenarioFile;
    setup.serviceKeyPem = serviceKeyPem_;
    setup.ivHex = kTestIvHex;
    setup.tls = tls;
    setup.rules = std::move(rules);
    return std::make_unique<peers::VendorServicePeer>(work(), setup);
  }

  // Seals `document` in a request envelope and sends it to `url` through a new broker.
  static Sent sendRequest(const std::string& url, const ProxyDetails& proxy, int timeoutSeconds = 60,
                          const std::string& document = kUpdateRequest) {
    RequestKey key;
    std::string envelope;
    EXPECT_EQ(encryptRequest(key, document, envelope), kEnvelopeDone);
    zarvo_tyx::Message message(url, "", envelope, proxy);
    return sendMessage(key, [&](zarvo_tyx::RestfulCommunicationBroker& broker, std::string& answer) {
      return broker.send(message, answer, timeoutSeconds);
    });
  }

  // Runs `send` on a new broker and opens a non-empty answer with `key`.
  template <typename Send>
  static Sent sendMessage(const RequestKey& key, Send send) {
    Sent sent;
    zarvo_tyx::RestfulCommunicationBroker broker;
    auto start = std::chrono::steady_clock::now();
    try {
      sent.status = send(broker, sent.answer);
    } catch (const std::exception& error) {
      sent.exception = error.what();
    }
    sent.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (!sent.answer.empty()) sent.decoded = decryptResponse(key, sent.answer, sent.plain);
    return sent;
  }

  static ProxyDetails directProxy() {
    ProxyDetails details;
    details.automatic = 0;
    return details;
  }
  static ProxyDetails manualProxy(std::uint16_t port, const char* user, const char* password) {
    ProxyDetails details = directProxy();
    copyProxyField(details.server, "127.0.0.1");
    details.port = port;
    copyProxyField(details.userName, user);
    copyProxyField(details.password, password);
    return details;
  }

  std::string serviceKeyPem_;
};

}  // namespace zjqtest
