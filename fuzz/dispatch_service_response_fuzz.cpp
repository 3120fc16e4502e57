// The dispatch-service answer, decrypted, through its parse engine.
#include "fuzz/service_answer.h"
#include "serviceclient/response_parse_engines.h"

// Only the location field is handed to the helper. The result is 0 whether or not the text parses,
// as libFuzzer expects.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DispatchServiceResponseRecord record;
  zjqfuzz::parseWithEngine<DispatchServiceResponseParseEngineNS::DispatchServiceResponseParseEngine>(
      zjqfuzz::inputText(data, size), record, {&record.location});
  return 0;
}
