// Revocation checks of a verified chain against the revocation lists in the cache folder, fetching
// missing lists from the certificates' distribution points when the network is allowed.
#pragma once

#include "platform/signing/code_signature.h"
#include "platform/signing/openssl_handles.h"

#include <string>
#include <vector>

namespace platform {

class RevocationChecker {
 public:
  RevocationChecker(const TrustPolicy& policy, RevocationRetrieval retrieval);

  // Checks every certificate of `chain` but the last (the trust anchor) against a current list of
  // its issuer. kTrustSuccess, kCertRevoked or kRevocationOffline; `detail` says which certificate.
  TrustResult checkChain(STACK_OF(X509) * chain, std::string& detail);

 private:
  const X509_CRL* currentList(X509* certificate, X509* issuer) const;
  void fetchLists(X509* certificate, X509* issuer);
  void loadCache();

  const TrustPolicy& policy_;
  RevocationRetrieval retrieval_;
  bool loaded_ = false;
  std::vector<ossl::Crl> lists_;
};

}  // namespace platform
