// One request to the vendor-service double: open the envelope with the service's key, record what
// came, answer as the scenario says. The package of an update answer is served by GET.
#pragma once

#include "testpeers/vendorcrypto/service_envelope.h"
#include "testpeers/vendorservice/service_scenario.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace vendorservice {

class ServiceState {
 public:
  ServiceState(Scenario scenario, EVP_PKEY* serviceKey, const vendorpeer::AesIv& iv, std::string recordFolder);

  // Where the service is reached ("https://127.0.0.1:PORT"), once it listens; false when the
  // scenario's package cannot be read.
  bool setBaseUrl(const std::string& baseUrl, std::string& error);

  void answer(const httplib::Request& request, httplib::Response& response);
  void servePackage(const httplib::Request& request, httplib::Response& response);

  // Ends every hanging answer.
  void stop();

 private:
  std::string sealedDocument(const std::string& document) const;
  void record(const httplib::Request& request, const Route& route, const std::optional<vendorpeer::OpenedRequest>& opened,
              const std::string& error);
  void hangUntilStopped();

  const Scenario scenario_;
  EVP_PKEY* const serviceKey_;
  const vendorpeer::AesIv iv_;
  const std::string recordFolder_;
  std::string baseUrl_;
  std::string packageUrl_;
  std::string packageSha1_;
  std::string packageBytes_;

  std::mutex lock_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  unsigned serial_ = 0;
};

}  // namespace vendorservice
