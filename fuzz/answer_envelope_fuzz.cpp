// The answer envelope as the agent hands it over (gunzipped) through decryptResponse: its XML, the
// identifiers it carries and its data decrypted under the request key. The key and IV here are
// fixed and the seeds are sealed under them (fuzz/write-seeds), so that inputs reach a successful
// decryption as well as every failure. sealed_answer_fuzz.cpp covers what lies behind the crypto.
#include "fuzz/service_answer.h"
#include "serviceclient/envelope.h"

#include <algorithm>

namespace {

// The same in fuzz/write-seeds.
constexpr std::uint8_t kKey[kRequestKeyBytes] = {'f', 'u', 'z', 'z', '-', 'a', 'n', 's',
                                                 'w', 'e', 'r', '-', 'k', 'e', 'y', '!'};
constexpr const char* kIvHex = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zjqfuzz::sandbox().writeSettings(std::string("serviceClient.initialisationVector = ") + kIvHex + "\n");
  zjqfuzz::formatTyxLines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RequestKey key;
  std::copy(std::begin(kKey), std::end(kKey), key.data());
  std::string plain = "untouched";
  int code = decryptResponse(key, std::string(zjqfuzz::inputText(data, size)), plain);
  zjqfuzz::require(code == kEnvelopeDone || code == kEnvelopeParserError || code == kEnvelopeNotUsable ||
                       code == kEnvelopeNotDecrypted,
                   "an answer decodes, or is not usable, or does not decrypt");
  bool decrypted = code == kEnvelopeDone || code == kEnvelopeParserError;
  zjqfuzz::require(decrypted || plain.empty(), "an answer that failed gives no plain text");
  return 0;
}
