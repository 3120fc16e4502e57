// A zip package through the updater's unzip, into a folder of its own that is emptied after every
// input. Whatever the package holds, nothing may be written beside that folder or above it, and
// nothing but plain files and folders may be made inside it.
#include "fuzz/fuzz_sandbox.h"
#include "updater/zip_wrapper.h"

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

fs::path workFolder() { return zjqfuzz::sandbox().root() / "unzip"; }
fs::path packagePath() { return workFolder() / "package.zip"; }
fs::path targetFolder() { return workFolder() / "target"; }

std::set<fs::path> entriesOf(const fs::path& folder) {
  std::set<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) entries.insert(entry.path());
  return entries;
}

// The sandbox's own entries, taken once before any input.
const std::set<fs::path>& sandboxEntries() {
  static const std::set<fs::path> entries = entriesOf(zjqfuzz::sandbox().root());
  return entries;
}

void requireOnlyPlainEntriesBelow(const fs::path& folder) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    fs::file_type type = entry.symlink_status().type();
    zjqfuzz::require(type == fs::file_type::regular || type == fs::file_type::directory,
                     "the unzip makes plain files and folders only");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fs::create_directories(targetFolder());
  sandboxEntries();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zjqfuzz::writeInputFile(packagePath(), zjqfuzz::inputText(data, size));
  ZarvoJQZipWrapper::unzipFile(packagePath(), targetFolder());

  zjqfuzz::require(entriesOf(workFolder()) == std::set<fs::path>{packagePath(), targetFolder()},
                   "nothing is written beside the target folder");
  zjqfuzz::require(entriesOf(zjqfuzz::sandbox().root()) == sandboxEntries(),
                   "nothing is written above the target folder");
  requireOnlyPlainEntriesBelow(targetFolder());
  for (const fs::path& entry : entriesOf(targetFolder())) fs::remove_all(entry);
  return 0;
}
