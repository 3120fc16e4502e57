// The check-for-update answer, decrypted, through its parse engine.
#include "fuzz/service_answer.h"
#include "serviceclient/response_parse_engines.h"

// The record is new for each input, so no field carries over from an earlier one; the braces list
// the six fields handed to the helper.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CFUResponseRecord record;
  zjqfuzz::parseWithEngine<CFUResponseParseEngineNS::CFUResponseParseEngine>(
      zjqfuzz::inputText(data, size), record,
      {&record.version, &record.location, &record.checksum, &record.checksumElement, &record.wait,
       &record.serviceUpdate});
  return 0;
}
