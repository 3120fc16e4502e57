// The product table: the desktop products whose start the service watches, read from the program's
// "PRODUCT_INFO_XML" resource (service/resources/ProductInfo.xml, compiled in byte for byte).
#pragma once

#include <compare>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Ordered by exe, then version, each byte by byte; a prefix comes before the longer text.
struct ProductKey {
  std::string exe;
  std::string version;
  auto operator<=>(const ProductKey&) const = default;
};

struct ProductInfoEntry {
  std::string leid;  // the row text: one identifier, two joined by ",", or "KDR_VLEID:..."
  std::string zarvoCode;
};

// The first row with a given key wins.
using ProductInfoTable = std::map<ProductKey, ProductInfoEntry>;

// The "exe" of every row in document order, repeats and empty names included.
using ProductExeList = std::vector<std::string>;

// The resource's bytes as compiled into the program; not terminated.
std::string_view ProductInfoResource();

// Loads one copy of the table from `resource` (`exeList` null: the worker's copy, which has no list),
// logging under `component`. False, with nothing loaded, when the resource gives no text; true
// otherwise, also when the text holds no element or no row.
bool LoadProductInfoFrom(std::string_view resource, ProductInfoTable& table, ProductExeList* exeList,
                         const char* component);

// The same from the program's own resource.
bool LoadProductInfo(ProductInfoTable& table, ProductExeList* exeList, const char* component);
