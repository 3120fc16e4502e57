// The settings file, read as a program reads it at start, and the values the programs parse out of
// it: the folder table, the code-signing trust policy, the proxy configuration and the service
// client's IV and key moduli.
#include "fuzz/fuzz_sandbox.h"
#include "platform/files/folders.h"
#include "platform/files/settings.h"
#include "platform/http/user_proxy_config.h"
#include "platform/signing/code_signature.h"
#include "serviceclient/service_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zjqfuzz::sandbox().writeSettings(std::string(zjqfuzz::inputText(data, size)));
  for (platform::Folder folder : {platform::Folder::CommonFiles, platform::Folder::PublicDocuments,
                                  platform::Folder::State, platform::Folder::AccountInput})
    platform::folderPath(folder);
  platform::TrustPolicy::fromSettings();
  platform::http::currentUserProxyConfig();
  platform::settingInteger("updater.semaphoreWaitMs", 70000);
  mainServiceHost();
  envelopeInitialisationVector();
  std::string serviceModulus = servicePublicKeyModulusText();
  zjqfuzz::require(serviceModulus.empty() || serviceModulus.size() == 2 + 512, "the service modulus is 512 digits");
  std::optional<std::vector<std::uint8_t>> dispatchModulus = dispatchVerificationKeyModulus();
  zjqfuzz::require(!dispatchModulus || dispatchModulus->size() == 256, "the dispatch modulus is 256 bytes");
  return 0;
}
