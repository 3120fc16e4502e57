#include "serviceclient/gzip_body.h"

#include <cryptopp/filters.h>
#include <cryptopp/gzip.h>

namespace {
constexpr unsigned kDeflateLevel = 6;
constexpr unsigned kLog2WindowSize = 15;
}  // namespace

std::string gzipBody(std::string_view bytes) {
  std::string out;
  CryptoPP::Gzip gzip(new CryptoPP::StringSink(out), kDeflateLevel, kLog2WindowSize);
  gzip.Put(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
  gzip.MessageEnd();
  return out;
}

std::string gunzipBody(std::string_view bytes) {
  std::string out;
  CryptoPP::Gunzip gunzip(new CryptoPP::StringSink(out));
  gunzip.Put(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
  gunzip.MessageEnd();
  return out;
}
