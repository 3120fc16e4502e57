// The product table as a deployment supplies it, loaded as the service loads its compiled-in copy.
#include "fuzz/fuzz_sandbox.h"
#include "service/product_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zjqfuzz::sandbox();  // the service's log goes to its temp folder
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ProductInfoTable table;
  ProductExeList exeList;
  bool loaded = LoadProductInfoFrom(zjqfuzz::inputText(data, size), table, &exeList, "ZJQFuzz");
  zjqfuzz::require(loaded == (size > 0), "only an empty resource gives no table");
  zjqfuzz::require(table.size() <= exeList.size(), "every row in the table is a listed row");
  for (const auto& [key, entry] : table) zjqfuzz::require(!entry.leid.empty(), "every row in the table has a text");
  return 0;
}
