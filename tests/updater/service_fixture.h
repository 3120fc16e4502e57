// The updater against the vendor-service double: a sandbox whose settings trust the test CA, name
// this process's service key and the double as the main host, and trust the signatures of the
// client folder template; the wrapper's lines go to a log of the test.
#pragma once

#include "tests/serviceclient/agent_fixture.h"
#include "tests/support/client_folder.h"
#include "tests/support/file_log_service.h"
#include "tests/support/log_lines.h"
#include "updater/tyx_wrapper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace zjqtest {

class UpdaterServiceTest : public AgentTest {
 protected:
  // Made before any test's sandbox exists, so it lives outside them.
  static void SetUpTestSuite() { ClientFolderTemplate::instance(); }

  void SetUp() override {
    ASSERT_TRUE(ClientFolderTemplate::instance().ready()) << ClientFolderTemplate::instance().failure();
    writeSettings(ClientFolderTemplate::instance().trustSettings());
    log_ = fileLogService("UpdaterServiceTest", logPath());
    ASSERT_NE(log_, nullptr);
    ZarvoJQTYXWrapper::setLoggingService(log_);
  }
  void TearDown() override {
    ZarvoJQTYXWrapper::setLoggingService(nullptr);
    plxRelease(log_);
  }

  std::string logPath() const { return work() + "/updater.log"; }

  // The double over TLS with `rules`, as the main service host.
  std::unique_ptr<peers::VendorServicePeer> startMainService(std::vector<std::string> rules) {
    std::unique_ptr<peers::VendorServicePeer> service = startService(std::move(rules), &certs.trusted);
    writeSettings(ClientFolderTemplate::instance().trustSettings() +
                  "serviceClient.mainHost = 127.0.0.1:" + std::to_string(service->port()) + "\n");
    return service;
  }

  // A scenario body that seals `document`.
  std::string sealed(const std::string& document) {
    std::string path = work() + "/answer-" + std::to_string(++answers_) + ".xml";
    std::ofstream(path, std::ios::binary) << document;
    return "seal:" + path;
  }

  _PLXLoggingService* log_ = nullptr;

 private:
  int answers_ = 0;
};

}  // namespace zjqtest
