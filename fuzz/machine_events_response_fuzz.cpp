// The machine-events acknowledgement, decrypted, through its parse engine.
#include "fuzz/service_answer.h"
#include "serviceclient/response_parse_engines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MEResponseRecord record;
  // A field listed here is preset to a marker and must still hold it after a failed parse; one
  // left out goes unchecked.
  zjqfuzz::parseWithEngine<MEResponseParseEngineNS::MEResponseParseEngine>(
      zjqfuzz::inputText(data, size), record,
      {&record.wait, &record.productLaunchSuccess, &record.installStatusSuccess});
  return 0;
}
