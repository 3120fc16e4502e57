// The dispatch table file through its loader, signature check included. The table-signing key is
// this process's own; a "@SIGNATURE@" in the input becomes the signature of the bytes the loader
// checks (the first "<DispatchTable" to the first "</DispatchTable>" after it), so that inputs get
// past the check to the parsing of the signed table as well as failing it.
#include "fuzz/fuzz_sandbox.h"
#include "serviceclient/dispatch_table_load.h"
#include "testpeers/vendorcrypto/dispatch_table_signer.h"
#include "testpeers/vendorcrypto/rsa_key_pair.h"

#include <filesystem>
#include <string_view>

namespace {

constexpr std::string_view kSignatureMark = "@SIGNATURE@";

const vendorpeer::RsaKeyPair& signingKey() {
  static const vendorpeer::RsaKeyPair key = vendorpeer::RsaKeyPair::generate();
  return key;
}

std::string folder() { return zjqfuzz::sandboxPath("program"); }

// `text` with its mark replaced by the signature, when it has both the mark and a signed range.
std::string withSignature(std::string text) {
  std::size_t mark = text.find(kSignatureMark);
  if (mark == std::string::npos) return text;
  std::string_view read(text.c_str());  // the loader reads up to the first NUL
  std::size_t start = read.find("<DispatchTable");
  std::size_t end = start == std::string_view::npos ? start : read.find("</DispatchTable>", start);
  if (end == std::string_view::npos) return text;
  std::string_view range = read.substr(start, end + std::string_view("</DispatchTable>").size() - start);
  std::string signature = vendorpeer::base64(vendorpeer::signDispatchBytes(range, signingKey().key()));
  return text.replace(mark, kSignatureMark.size(), signature);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zjqfuzz::sandbox().writeSettings("serviceClient.dispatchVerificationKeyModulus = " + signingKey().modulusHex() +
                                   "\n");
  std::filesystem::create_directories(folder());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zjqfuzz::writeInputFile(folder() + "/dispatchtable.xml", withSignature(std::string(zjqfuzz::inputText(data, size))));
  DispatchTables tables;
  if (loadDispatchTable(folder(), tables) != kDispatchLoaded) return 0;
  for (const EndpointMap* table : {&tables.gm, &tables.pr})
    for (const auto& [name, url] : *table) zjqfuzz::require(!url.empty(), "every loaded endpoint has a URL");
  return 0;
}
