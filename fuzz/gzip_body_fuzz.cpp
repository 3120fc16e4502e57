// An answer body through the inflate the agent runs on it (gunzipBody): a body that is not one gzip
// stream throws the decompressor's error and nothing else; what inflates comes back unchanged from
// a gzip round trip.
#include "fuzz/fuzz_sandbox.h"
#include "serviceclient/gzip_body.h"

#include <cryptopp/cryptlib.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body;
  try {
    body = gunzipBody(zjqfuzz::inputText(data, size));
  } catch (const CryptoPP::Exception&) {
    return 0;
  }
  zjqfuzz::require(gunzipBody(gzipBody(body)) == body, "an inflated body survives a gzip round trip");
  return 0;
}
