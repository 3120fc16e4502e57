// The envelope's base64 rules and the dispatch table's version comparison.
#include "serviceclient/base64.h"
#include "serviceclient/dotted_version.h"

#include "testpeers/vendorcrypto/service_envelope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

std::string decoded(const char* text) {
  std::vector<std::uint8_t> bytes;
  std::size_t count = base64Decode(text, text ? std::strlen(text) : 0, bytes);
  EXPECT_EQ(count, bytes.size());
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base64Test, EncodesLikeOpenSslForEveryTailLength) {
  std::mt19937 random(7);
  for (std::size_t length = 1; length <= 40; ++length) {
    vendorpeer::Bytes bytes(length);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    std::string text = "prefix:";
    EXPECT_EQ(base64Encode(bytes.data(), bytes.size(), text), vendorpeer::base64(bytes).size());
    EXPECT_EQ(text, "prefix:" + vendorpeer::base64(bytes));
    std::vector<std::uint8_t> back;
    EXPECT_EQ(base64Decode(text.c_str() + 7, text.size() - 7, back), length);
    EXPECT_EQ(back, bytes);
  }
  std::string none;
  EXPECT_EQ(base64Encode(nullptr, 0, none), 0u);
  EXPECT_EQ(none, "");
}

TEST(Base64Test, DecodingNeedsWholeGroupsAndStopsAtPaddingOrAForeignCharacter) {
  struct Case {
    const char* text;
    std::string bytes;  // "" means failure (0 bytes)
  } cases[] = {
      {"Zm9vYmFy", "foobar"},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm=v", "f"},          // stops at the first "="
      {"Zm9v\nYmF", "foo"},   // a line break ends the text; what follows is lost
      {"Zm9vYm Fy", ""},      // 9 characters: not a multiple of 4
      {"Zm9vYmF", ""},
      {"====", ""},
      {"*m9v", ""},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.text), c.bytes) << (c.text ? c.text : "(null)");
}

TEST(DottedVersionTest, ComparesComponentByComponentWithMissingOnesAsZero) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1.0", "1.0", 0},   {"1.0", "1", 0},      {"1.0", "1.0.0", 0}, {"1.0", "0.9", 1},
      {"1.0", "1.0.1", -1}, {"1.0", "1.1", -1},  {"1.0", "2", -1},    {"1.10", "1.9", 1},
      {"", "", 0},          {"", "0", -1},       {"0", "", 1},        {"1.x", "1.0", 0},
      {"1.0.0.0.7", "1", 1}, {"01.0", "1", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compareDottedVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

}  // namespace
