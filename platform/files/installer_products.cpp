#include "platform/files/installer_products.h"

#include "platform/files/folders.h"
#include "platform/files/path_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
namespace {

using RelatedProduct = std::pair<std::string, std::string>;  // upgrade code, product code

std::string_view trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool sameGuid(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// One "{UPGRADE-CODE} = {PRODUCT-CODE}" line; nothing for a line of another form.
std::optional<RelatedProduct> parseLine(std::string_view line) {
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view upgradeCode = trimmed(line.substr(0, equals));
  std::string_view productCode = trimmed(line.substr(equals + 1));
  if (!isBracedGuid(upgradeCode) || !isBracedGuid(productCode)) return std::nullopt;
  return RelatedProduct{std::string(upgradeCode), std::string(productCode)};
}

// Every line of the store in file order; 259 for a store that does not exist.
Win32Error readStore(const std::string& path, std::vector<RelatedProduct>& products) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT ? kErrorNoMoreItems : kErrorBadConfiguration;
  if (geteuid() == 0 && firstPathChangeableByOthers(path)) return kErrorBadConfiguration;
  std::ifstream in(path);
  if (!in) return kErrorBadConfiguration;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    std::optional<RelatedProduct> product = parseLine(text);
    if (!product) return kErrorBadConfiguration;
    products.push_back(std::move(*product));
  }
  return in.bad() ? kErrorBadConfiguration : kErrorSuccess;
}

}  // namespace

std::string installerProductsFilePath() { return folderPath(Folder::Configuration) + "/installer-products.conf"; }

bool isBracedGuid(std::string_view text) {
  constexpr std::string_view kShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool fits = kShape[i] == 'X' ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == kShape[i];
    if (!fits) return false;
  }
  return true;
}

Win32Error enumRelatedProducts(std::string_view upgradeCode, std::uint32_t index, std::string& productCode) {
  productCode.clear();
  if (!isBracedGuid(upgradeCode)) return kErrorInvalidParameter;
  std::vector<RelatedProduct> products;
  if (Win32Error error = readStore(installerProductsFilePath(), products)) return error;
  std::uint32_t seen = 0;
  for (const auto& [related, code] : products) {
    if (!sameGuid(related, upgradeCode)) continue;
    if (seen++ == index) {
      productCode = code;
      return kErrorSuccess;
    }
  }
  return kErrorNoMoreItems;
}

}  // namespace platform
