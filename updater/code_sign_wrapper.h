// Code-signature check of the client's executables: a valid, time-stamped signature with a program
// description whose signer is one of the built-in publisher names (or, for verifyFileSignature, a
// name of the caller's list). Stateless; every function answers false on any failure.
#pragma once

#include <string>
#include <vector>

struct _PLXLoggingService;

class ZarvoJQCodeSignWrapper {
 public:
  // The check's own logging reference (null: the default service).
  static void setLoggingService(_PLXLoggingService* service);

  // Cache-only trust check, then the signer check against the built-in names and `acceptedNames`.
  static bool verifyFileSignature(std::vector<std::string> acceptedNames, std::string path);

  // True when the file carries a valid, time-stamped signature of one of the built-in signer names;
  // revocation lists may be fetched when the cache has none.
  static bool verifySelfSigned(const std::string& path);

  static bool verifySignatureAndSigner(const std::vector<std::u16string>& acceptedNames, const std::u16string& path);
  static bool selfSigningCheck(const std::u16string& path);

  // The trust check with revocation data from the cache only, and with network retrieval allowed.
  static bool winVerifyTrust(const std::u16string& path);
  static bool winVerifyTrustStrict(const std::u16string& path);

  // True when the signer is accepted and the signature is time-stamped. `signerName` receives the
  // signer's simple display name (UTF-8) as soon as it is read.
  static bool checkSignerName(const std::vector<std::u16string>& acceptedNames, const std::u16string& path,
                              std::string& signerName);
};
