// The client configuration, decrypted, through its parse engine: one entry per "kdrApp" element at
// most, none when the parse failed.
#include "fuzz/service_answer.h"
#include "serviceclient/response_parse_engines.h"

namespace {

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zjqfuzz::inputText(data, size);
  CCResponseRecord record;
  int code =
      zjqfuzz::parseWithEngine<CCResponseParseEngineNS::CCResponseParseEngine>(text, record, {&record.wait});
  if (code != kParseDone) zjqfuzz::require(record.apps.empty(), "a failed parse lists no application");
  zjqfuzz::require(record.apps.size() <= occurrences(text, "<kdrApp"), "every entry is a kdrApp element");
  return 0;
}
