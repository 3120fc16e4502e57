#include "runtime/vosk_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TextConversion, ConvertsBothWaysWithSurrogatePairs) {
  const char* utf8 = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80";
  const std::u16string utf16 = u"h\u00e9llo \u20ac \U0001F600";
  EXPECT_EQ(vosk::utf8ToWide(utf8), utf16);
  EXPECT_EQ(vosk::wideToUtf8(utf16.c_str()), std::string(utf8));
  EXPECT_EQ(vosk::utf8ToWide(std::string(300, 'a').c_str())->size(), 300u);
  EXPECT_EQ(vosk::utf8ToWide(""), std::u16string());
}

TEST(TextConversion, NullGivesNothingAndBadTextGivesEmpty) {
  EXPECT_EQ(vosk::utf8ToWide(nullptr), std::nullopt);
  EXPECT_EQ(vosk::wideToUtf8(nullptr), std::nullopt);
  for (const char* bad : {"\xC3\x28", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xE2\x82", "\xFF"}) {
    std::optional<std::u16string> wide = vosk::utf8ToWide(bad);
    ASSERT_TRUE(wide.has_value());
    EXPECT_TRUE(wide->empty()) << bad;
  }
  for (const char16_t* bad : {u"\xD800", u"a\xDC00", u"\xD800x"}) {
    std::optional<std::string> narrow = vosk::wideToUtf8(bad);
    ASSERT_TRUE(narrow.has_value());
    EXPECT_TRUE(narrow->empty());
  }
}

TEST(BoundedText, CopyAndAppendTruncateToFit) {
  char buffer[8];
  EXPECT_EQ(vosk::safeStrncpy(buffer, sizeof buffer, "abcdef", 3), buffer);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(vosk::safeStrncpy(buffer, sizeof buffer, "abcdefghij", 10), buffer);
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(vosk::safeStrncat(buffer, sizeof buffer, "xyz", 3), buffer);
  EXPECT_STREQ(buffer, "abcdefg");
  vosk::safeStrncpy(buffer, sizeof buffer, "ab", 2);
  EXPECT_EQ(vosk::safeStrncat(buffer, sizeof buffer, "cdefghij", 2), buffer);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(vosk::safeStrncat(buffer, sizeof buffer, "efghij", 100), buffer);
  EXPECT_STREQ(buffer, "abcdefg");

  EXPECT_EQ(vosk::safeStrncpy(nullptr, 8, "a", 1), nullptr);
  EXPECT_EQ(vosk::safeStrncpy(buffer, 0, "a", 1), nullptr);
  std::memset(buffer, 'x', sizeof buffer);  // no terminator inside the buffer
  EXPECT_EQ(vosk::safeStrncat(buffer, sizeof buffer, "a", 1), nullptr);
}

TEST(BoundedText, PrintReportsTruncation) {
  char buffer[6];
  EXPECT_EQ(vosk::safeSnprintf(buffer, sizeof buffer, "%d-%s", 12, "ab"), 5);
  EXPECT_STREQ(buffer, "12-ab");
  EXPECT_EQ(vosk::safeSnprintf(buffer, sizeof buffer, "%d-%s", 123, "ab"), -1);
  EXPECT_STREQ(buffer, "123-a");
  EXPECT_EQ(vosk::safeSnprintf(buffer, 0, "x"), -1);
  EXPECT_EQ(vosk::safeStrlen(nullptr), 0u);
  EXPECT_EQ(vosk::safeStrlen("four"), 4u);
}

}  // namespace
