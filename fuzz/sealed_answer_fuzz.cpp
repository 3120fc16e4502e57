// An answer document behind the envelope's crypto: sealed by the service's codec under the key of a
// real request (made once: the target's own service key pair, the client's encryptRequest, the
// codec's unwrapping), opened by the client's decryptResponse, which must give it back byte for byte,
// and read by the parse engine the first input byte picks, as a request reads what it decrypted.
#include "fuzz/service_answer.h"
#include "serviceclient/envelope.h"
#include "serviceclient/response_parse_engines.h"
#include "testpeers/vendorcrypto/rsa_key_pair.h"
#include "testpeers/vendorcrypto/service_envelope.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>

namespace {

constexpr const char* kIvHex = "00112233445566778899aabbccddeeff";
constexpr vendorpeer::AesIv kIv = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// The request key as the client made it and as the service unwrapped it.
struct Session {
  RequestKey clientKey;
  vendorpeer::AesKey serviceKey{};
};

Session& session() {
  static Session instance;
  return instance;
}

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "sealed_answer: %s\n", why.c_str());
  std::abort();
}

void openSession() {
  vendorpeer::RsaKeyPair serviceKeys = vendorpeer::RsaKeyPair::generate();
  zjqfuzz::sandbox().writeSettings(std::string("serviceClient.initialisationVector = ") + kIvHex + "\n" +
                                   "serviceClient.servicePublicKeyModulus = " + serviceKeys.modulusHex() + "\n");
  std::string envelope;
  if (encryptRequest(session().clientKey, "<request/>", envelope) != kEnvelopeDone) stop("no request envelope");
  std::string error;
  std::optional<vendorpeer::OpenedRequest> opened =
      vendorpeer::openRequestEnvelope(envelope, serviceKeys.key(), kIv, error);
  if (!opened) stop("the service cannot open the request: " + error);
  session().serviceKey = opened->key;
}

// The engines of the factory, each with a record of its kind.
constexpr int kEngineTypes[] = {kCFUEngine, kDispatchServiceEngine, kMEEngine, kCCEngine};

std::unique_ptr<ResponseRecord> recordFor(int type) {
  switch (type) {
    case kCFUEngine:
      return std::make_unique<CFUResponseRecord>();
    case kDispatchServiceEngine:
      return std::make_unique<DispatchServiceResponseRecord>();
    case kMEEngine:
      return std::make_unique<MEResponseRecord>();
    default:
      return std::make_unique<CCResponseRecord>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  openSession();
  zjqfuzz::formatTyxLines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  int type = kEngineTypes[data[0] % std::size(kEngineTypes)];
  std::string_view document = zjqfuzz::inputText(data + 1, size - 1);
  std::string answer = vendorpeer::sealAnswer(document, session().serviceKey, kIv);
  std::string plain;
  zjqfuzz::require(decryptResponse(session().clientKey, answer, plain) == kEnvelopeDone,
                   "a sealed answer decodes");
  zjqfuzz::require(plain == document, "the decoded answer is the sealed document");
  std::unique_ptr<ResponseRecord> record = recordFor(type);
  zjqfuzz::requireEngineCode(createResponseParseEngine(type, record.get(), plain), plain);
  return 0;
}
