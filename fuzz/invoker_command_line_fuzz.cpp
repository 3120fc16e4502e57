// The invoker's command line: the input is its argv, each element ended by a NUL (the last one also
// by the end of the input), the program's name first.
#include "fuzz/fuzz_sandbox.h"
#include "invoker/command_utils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zjqfuzz::sandbox();  // the parser logs to the default log file in its temp folder
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zjqfuzz::inputText(data, size);
  std::vector<std::string> elements;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find('\0', start), text.size());
    elements.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  InvokerCommandLine parsed = parseInvokerCommandLine(elements);
  zjqfuzz::require(!parsed.kdr || elements.size() == 5 || elements.size() == 6,
                   "only five or six elements are an application's command line");
  if (parsed.run && parsed.kdr && elements.size() == 5)
    zjqfuzz::require(parsed.callerId == "10", "five elements take the default caller identifier");
  return 0;
}
