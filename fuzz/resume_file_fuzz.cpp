// A resume file (".vrmd") as the download engine finds it beside a temporary file: its magic, every
// segment record it could hold and its header block.
#include "download/vrmd_file_manager.h"
#include "fuzz/fuzz_sandbox.h"

namespace {

constexpr std::uint32_t kSegmentSize = 0x200000;
constexpr std::size_t kMagicBytes = 18;
constexpr std::size_t kRecordBytes = 21;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = zjqfuzz::sandboxPath("client.zip.vrmdownload.vrmd");
  zjqfuzz::writeInputFile(path, zjqfuzz::inputText(data, size));
  VRMDFileManager resume;
  zjqfuzz::require(resume.open(path), "the resume file opens");
  resume.isValid();
  // Every record the file holds, and one behind its end.
  std::uint32_t records = static_cast<std::uint32_t>(size > kMagicBytes ? (size - kMagicBytes) / kRecordBytes : 0);
  for (std::uint32_t index = 0; index <= records; ++index) {
    std::uint32_t count = 0;
    zjqfuzz::require(resume.readSegmentBytes(index, kSegmentSize, count), "an open file's record reads");
    zjqfuzz::require(count <= kSegmentSize, "a record counts at most its segment's bytes");
  }
  ResumeHeaders headers;
  resume.readHeaders(headers);
  return 0;
}
