// The updater's values in the account's key-value store, read and written the way the updater does.
#pragma once

#include "runtime/kv_store.h"
#include "runtime/plx_object.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zjqtest {

inline std::optional<std::string> storedText(const char* subdomain, const std::string& key) {
  PlxStoreReference store(plxGetStore(nullptr));
  return plxStoreGetText(store.get(), key.c_str(), subdomain, 4096);
}

inline void storeText(const char* subdomain, const std::string& key, const std::string& value) {
  PlxStoreReference store(plxGetStore(nullptr));
  ASSERT_EQ(plxStoreSetValue(store.get(), value.c_str(), key.c_str(), subdomain, true), kPlxStoreDone);
}

// Every subdomain of the store.
inline std::vector<std::string> storedSubdomains() {
  PlxStoreReference store(plxGetStore(nullptr));
  _PLXStringList* list = plxStringListCreate();
  plxStoreListSubdomains(store.get(), list, true);
  std::vector<std::string> names = list->texts;
  plxRelease(list);
  return names;
}

}  // namespace zjqtest
