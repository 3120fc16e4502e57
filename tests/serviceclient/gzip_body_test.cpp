// Request and answer bodies in gzip form, checked against zlib as an independent decoder.
#include "serviceclient/gzip_body.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>
#include <string>

namespace {

// The bytes of `member` when it is exactly one gzip member; nothing otherwise.
std::optional<std::string> zlibGunzipOneMember(const std::string& member) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  std::string out;
  char chunk[4096];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  stream.avail_in = static_cast<uInt>(member.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  }
  bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return whole ? std::optional<std::string>(out) : std::nullopt;
}

std::string randomBytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

TEST(GzipBodyTest, BodiesAreOneGzipMemberOfTheDefaultLevel) {
  for (const std::string& body : {std::string(), std::string("<encrypted/>"), std::string(100000, 'x'),
                                  randomBytes(70000)}) {
    SCOPED_TRACE(body.size());
    std::string member = gzipBody(body);
    ASSERT_GE(member.size(), 18u);
    EXPECT_EQ(member.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));  // deflate, no optional fields
    EXPECT_EQ(member[8], '\0');  // extra flags: neither the fastest nor the best level
    EXPECT_EQ(zlibGunzipOneMember(member), body);
    EXPECT_EQ(gunzipBody(member), body);
  }
}

TEST(GzipBodyTest, AnswersThatAreNotGzipThrowTheDecompressorsError) {
  std::string member = gzipBody(std::string(5000, 'a'));
  const std::vector<std::string> broken = {
      "<encrypted><data>plain</data></encrypted>",
      member.substr(0, member.size() / 2),
      member.substr(0, member.size() - 4),  // the length of the trailer is missing
  };
  for (const std::string& answer : broken) {
    SCOPED_TRACE(answer.size());
    EXPECT_THROW(gunzipBody(answer), std::exception);
  }
  std::string corrupted = member;
  corrupted[corrupted.size() - 6] ^= 0x5a;  // the CRC no longer matches
  EXPECT_THROW(gunzipBody(corrupted), std::exception);
}

}  // namespace
