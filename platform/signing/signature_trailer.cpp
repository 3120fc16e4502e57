/*
 * Splits a signed file into content and signature, and builds the bytes that make a signed file
 * out of content. Opening works backwards from the end: the trailer gives the signature's length,
 * and that gives the place where the content stops. The open descriptor stays in the result, so
 * readSignedContent reads the file that was opened even if the path has since come to name
 * another. Reads go by explicit offset and do not depend on the descriptor's position.
 */
#include "platform/signing/signature_trailer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// pread may deliver less than asked, so the loop goes on until the buffer is full. A return of 0
// means the file ended early and counts as failure.
bool readExactly(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
  while (length > 0) {
    ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

EmbeddedSignature failure(EmbeddedSignature signature, SignatureState state, std::string problem) {
  signature.state = state;
  signature.problem = std::move(problem);
  return signature;
}

}  // namespace

EmbeddedSignature openEmbeddedSignature(const std::string& path) {
  EmbeddedSignature signature;
  signature.file.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!signature.file) return failure(std::move(signature), SignatureState::Unreadable,
                                      "cannot open " + path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(signature.file.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return failure(std::move(signature), SignatureState::Unreadable, path + " is not a regular file");
  auto fileSize = static_cast<std::uint64_t>(info.st_size);
  // Also keeps the subtraction of the trailer size below from wrapping around.
  if (fileSize < kSignatureTrailerSize) {
    signature.state = SignatureState::Unsigned;
    return signature;
  }
  std::uint8_t trailer[kSignatureTrailerSize];
  if (!readExactly(signature.file.get(), fileSize - sizeof trailer, trailer, sizeof trailer))
    return failure(std::move(signature), SignatureState::Unreadable, "cannot read the end of " + path);
  if (std::memcmp(trailer + 4, kSignatureMagic, sizeof kSignatureMagic) != 0) {
    signature.state = SignatureState::Unsigned;
    return signature;
  }
  // Put together byte by byte, so the host's byte order does not matter: 00 10 00 00 is 4096.
  std::uint32_t derLength = std::uint32_t(trailer[0]) | std::uint32_t(trailer[1]) << 8 |
                            std::uint32_t(trailer[2]) << 16 | std::uint32_t(trailer[3]) << 24;
  // The last test keeps contentLength from wrapping: a 5000-byte file with length 988 has 5000 -
  // 12 - 988 = 4000 content bytes. The checks come before the resize, so a bad length cannot cause
  // a huge allocation.
  if (derLength == 0 || derLength > kMaxSignatureSize || derLength > fileSize - kSignatureTrailerSize)
    return failure(std::move(signature), SignatureState::Malformed,
                   "signature length " + std::to_string(derLength) + " does not fit " + path);
  signature.contentLength = fileSize - kSignatureTrailerSize - derLength;
  signature.der.resize(derLength);
  if (!readExactly(signature.file.get(), signature.contentLength, signature.der.data(), derLength))
    return failure(std::move(signature), SignatureState::Unreadable, "cannot read the signature of " + path);
  signature.state = SignatureState::Present;
  return signature;
}

bool readSignedContent(const EmbeddedSignature& signature,
                       const std::function<bool(std::span<const std::uint8_t>)>& consume) {
  std::vector<std::uint8_t> chunk(1 << 16);
  std::uint64_t offset = 0;
  while (offset < signature.contentLength) {
    // The last chunk is cut at the signature: 150000 content bytes go out as 65536, 65536 and
    // 18928.
    std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(chunk.size(), signature.contentLength - offset));
    if (!readExactly(signature.file.get(), offset, chunk.data(), length)) return false;
    // The buffer is reused for the next chunk, so `consume` must not keep the span.
    if (!consume({chunk.data(), length})) return false;
    offset += length;
  }
  return true;
}

std::vector<std::uint8_t> signatureTrailer(std::span<const std::uint8_t> der) {
  std::vector<std::uint8_t> bytes(der.begin(), der.end());
  auto length = static_cast<std::uint32_t>(der.size());
  // Lowest byte first, the order in which openEmbeddedSignature puts the length together.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(length >> shift));
  bytes.insert(bytes.end(), std::begin(kSignatureMagic), std::end(kSignatureMagic));
  return bytes;
}

}  // namespace platform
