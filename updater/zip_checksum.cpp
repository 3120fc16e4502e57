#include "updater/zip_checksum.h"

#include "runtime/plx_log.h"
#include "runtime/system_helpers.h"

#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

namespace {

constexpr char kComponent[] = "ZarvoJQUpdaterCFU";

// The file's SHA-1 in upper-case hexadecimal; empty when the file cannot be read.
std::string sha1HexOfFile(const std::string& path) {
  std::string digest;
  try {
    CryptoPP::SHA1 hash;
    CryptoPP::FileSource(path.c_str(), true,
                         new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest))));
  } catch (const CryptoPP::Exception&) {
    return {};
  }
  return digest;
}

}  // namespace

bool verifyZipChecksum(const std::string& packagePath, const std::string& expected, _PLXLoggingService* log) {
  std::string computed = sha1HexOfFile(packagePath);
  if (!computed.empty() && !expected.empty() && EqualsIgnoreCase(computed, expected)) return true;
  plxLog(log, kComponent, kPlxLogError, 0, "%s %s", computed.c_str(), expected.c_str());
  plxLog(log, kComponent, kPlxLogError, 0, "Checksum mismatch");
  return false;
}
