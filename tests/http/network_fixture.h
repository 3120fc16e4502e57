// A test of the HTTP facade against real peers: a sandbox whose settings trust the test CA, the
// test certificates (made once per suite), and a work folder for the peers.
#pragma once

#include "tests/http/test_certificates.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace zjqtest {

class NetworkTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (!made()) return;
    made().reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
  }

  NetworkTest() { sandbox.writeSettings("http.caFile = " + certs.caFile + "\n"); }

  // Made on first use; throws (failing the test) when openssl cannot make them.
  static const TestCertificates& certificates() {
    if (!made()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "zjq-certs-XXXXXX").string();
      if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the test certificates");
      folder() = pattern;
      made() = std::make_unique<TestCertificates>(makeTestCertificates(pattern));
    }
    return *made();
  }

  std::string work() const { return sandbox.temp(); }

  const TestCertificates& certs = certificates();  // made before the sandbox sets TMPDIR
  Sandbox sandbox;

 private:
  static std::unique_ptr<TestCertificates>& made() {
    static std::unique_ptr<TestCertificates> certificates;
    return certificates;
  }
  static std::string& folder() {
    static std::string path;
    return path;
  }
};

}  // namespace zjqtest
