// A file with an appended code signature (trailer, CMS SignedData, its certificates, time-stamp and
// program description) through the client's signature check, cache-only: the trust check and then
// the signer check. The trust bundle holds the fuzzing root alone, and the revocation cache a current
// list of it, both made here; the seeds are signed under that root, so inputs reach past the trust
// check. Nothing is fetched: the check that may fetch revocation lists is not driven.
#include "fuzz/fuzz_root.h"
#include "fuzz/fuzz_sandbox.h"
#include "updater/code_sign_wrapper.h"

#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zjqtest::crafted::Credential root = zjqfuzz::fuzzRoot();
  const std::string trustBundle = zjqfuzz::sandboxPath("trust.pem");
  const std::string crlCache = zjqfuzz::sandboxPath("crlcache");
  std::filesystem::create_directories(crlCache);
  zjqfuzz::writeInputFile(trustBundle, zjqtest::crafted::pemOf(root.certificate.get()));
  zjqfuzz::writeInputFile(crlCache + "/root.crl", zjqtest::crafted::revocationList(root));
  zjqfuzz::sandbox().writeSettings("codeSign.trustBundle = " + trustBundle + "\ncodeSign.crlCacheFolder = " +
                                   crlCache + "\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = zjqfuzz::sandboxPath("client.exe");
  zjqfuzz::writeInputFile(path, zjqfuzz::inputText(data, size));
  ZarvoJQCodeSignWrapper::verifyFileSignature({}, path);
  return 0;
}
