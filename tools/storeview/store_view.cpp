// zjq-store-view [SUBDOMAIN]...: prints the calling account's key-value store, one "SUBDOMAIN KEY = VALUE"
// line per value, for the subdomains named (every subdomain when none is), in byte order. Exits with 1
// when the store cannot be had.
#include "runtime/kv_store.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kValueLimit = 65536;

// The keys of `subdomain`, or with none every subdomain.
std::vector<std::string> listed(_PLXStore* store, const char* subdomain) {
  _PLXStringList* names = plxStringListCreate();
  if (subdomain) {
    plxStoreListKeys(store, names, subdomain, true);
  } else {
    plxStoreListSubdomains(store, names, true);
  }
  std::vector<std::string> found = names->texts;
  plxRelease(names);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  PlxStoreReference store(plxGetStore(nullptr));
  if (!store) {
    std::fprintf(stderr, "zjq-store-view: no store at %s\n", plxStoreDatabasePath().c_str());
    return 1;
  }
  std::vector<std::string> subdomains(argv + 1, argv + argc);
  if (subdomains.empty()) subdomains = listed(store.get(), nullptr);
  for (const std::string& subdomain : subdomains) {
    for (const std::string& key : listed(store.get(), subdomain.c_str())) {
      std::optional<std::string> value = plxStoreGetText(store.get(), key.c_str(), subdomain.c_str(), kValueLimit);
      std::printf("%s %s = %s\n", subdomain.c_str(), key.c_str(), value ? value->c_str() : "(unreadable)");
    }
  }
  return 0;
}
