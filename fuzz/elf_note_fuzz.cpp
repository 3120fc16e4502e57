// An ELF file's package-metadata note through the file version helper, which reads the note and
// parses its version text.
#include "fuzz/fuzz_sandbox.h"
#include "platform/files/elf_note.h"
#include "runtime/file_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = zjqfuzz::sandboxPath("program");
  zjqfuzz::writeInputFile(path, zjqfuzz::inputText(data, size));
  platform::PackageNoteVersion note = platform::readPackageNoteVersion(path);
  zjqfuzz::require(note.status == platform::PackageNoteStatus::Found || note.version.empty(),
                   "only a found note gives a version");
  zjqfuzz::require(note.status != platform::PackageNoteStatus::Found || !note.version.empty(),
                   "a found note's version is not empty");
  std::string version;
  GetFileVersionString(path, version);
  zjqfuzz::require(version.empty() || note.status == platform::PackageNoteStatus::Found,
                   "a file version comes from a found note");
  return 0;
}
