// The installer-products store, enumerated as the service enumerates the related products of an
// upgrade code: the seeds' upgrade code, and the code the input's first line begins with.
#include "fuzz/fuzz_sandbox.h"
#include "platform/files/installer_products.h"

#include <filesystem>

namespace {

constexpr char kSeedUpgradeCode[] = "{6F0D6A1E-1111-4C3B-9A55-00000000000A}";
constexpr std::size_t kGuidLength = 38;

void enumerate(std::string_view upgradeCode) {
  std::string productCode;
  for (std::uint32_t index = 0;; ++index) {
    platform::Win32Error error = platform::enumRelatedProducts(upgradeCode, index, productCode);
    if (error != platform::kErrorSuccess) {
      zjqfuzz::require(productCode.empty(), "a failed enumeration answers no product code");
      return;
    }
    zjqfuzz::require(platform::isBracedGuid(productCode), "a product code is a braced GUID");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zjqfuzz::sandbox();  // the store's path lies under it
  std::filesystem::create_directories(std::filesystem::path(platform::installerProductsFilePath()).parent_path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = zjqfuzz::inputText(data, size);
  zjqfuzz::writeInputFile(platform::installerProductsFilePath(), text);
  enumerate(kSeedUpgradeCode);
  enumerate(text.substr(0, kGuidLength));
  return 0;
}
