// UTF-16 text and path helpers of the log target, and the wide format of its wide operations.
#include "runtime/wide_format.h"
#include "runtime/wide_path.h"
#include "tests/runtime/log_test_support.h"

#include <filesystem>

namespace {

TEST(WideText, ConvertsBothWaysIncludingSurrogatePairs) {
  const std::string utf8 = "a\u00FC\u20AC\U0001F600";
  std::u16string wide;
  ASSERT_TRUE(vosk::utf8ToWideString(utf8, wide));
  EXPECT_EQ(wide, u"a\u00FC\u20AC\U0001F600");
  std::string back;
  ASSERT_TRUE(vosk::wideToUtf8String(wide, back));
  EXPECT_EQ(back, utf8);
}

TEST(WideText, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"\xFF", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong "/"
      {"\xED\xA0\x80x", u"\uFFFDx"},      // an encoded surrogate
      {"ab\xE2\x82", u"ab\uFFFD"},         // cut short
      {"\xE2\x82x", u"\uFFFDx"},           // the byte after a cut sequence is kept
      {"\xF4\x90\x80\x80", u"\uFFFD"},   // above U+10FFFF
  };
  for (const Case& c : cases) {
    std::u16string wide;
    EXPECT_TRUE(vosk::utf8ToWideString(c.utf8, wide));
    EXPECT_EQ(wide, c.wide) << c.utf8;
  }
  std::string narrow;
  vosk::wideToUtf8String(std::u16string(1, char16_t(0xD800)) + u"x", narrow);
  EXPECT_EQ(narrow, "\xEF\xBF\xBDx");
}

TEST(WidePath, ExtensionAndComponentRules) {
  struct Case {
    std::u16string path, removed, renamed, extension, fileName, folder;
  } cases[] = {
      {u"/t/zarvojq.log", u"/t/zarvojq", u"/t/zarvojq.trace", u".log", u"zarvojq.log", u"/t"},
      {u"/t.d/file", u"/t.d/file", u"/t.d/file.trace", u"", u"file", u"/t.d"},
      {u"a.b.c", u"a.b", u"a.b.trace", u".c", u"a.b.c", u""},
      {u"/root.log", u"/root", u"/root.trace", u".log", u"root.log", u"/"},
  };
  for (const Case& c : cases) {
    std::u16string removed = c.path, renamed = c.path, folder = c.path, extension, fileName;
    EXPECT_TRUE(vosk::pathRemoveExtension(removed));
    EXPECT_EQ(removed, c.removed);
    EXPECT_TRUE(vosk::pathRenameExtension(renamed, u".trace"));
    EXPECT_EQ(renamed, c.renamed);
    EXPECT_EQ(vosk::pathExtension(c.path, extension), !c.extension.empty());
    EXPECT_EQ(extension, c.extension);
    EXPECT_TRUE(vosk::pathFileName(c.path, fileName));
    EXPECT_EQ(fileName, c.fileName);
    EXPECT_TRUE(vosk::pathRemoveFileSpec(folder));
    EXPECT_EQ(folder, c.folder);
  }
  std::u16string root = u"/";
  EXPECT_FALSE(vosk::pathRemoveFileSpec(root));
  std::u16string withExtension = u"x.log";
  EXPECT_FALSE(vosk::pathAddExtension(withExtension, u".txt"));
  std::u16string bare = u"x";
  EXPECT_TRUE(vosk::pathAddExtension(bare, u".txt"));
  EXPECT_EQ(bare, u"x.txt");
}

TEST(WidePath, AppendJoinsWithOneSeparatorAndRefusesOverlongResults) {
  struct Case {
    std::u16string path, more, joined;
  } cases[] = {{u"/t/", u"a.log", u"/t/a.log"}, {u"/t", u"a.log", u"/t/a.log"},
               {u"/t", u"/a.log", u"/t/a.log"}, {u"", u"a.log", u"a.log"}, {u"/t", u"", u"/t"}};
  for (const Case& c : cases) {
    std::u16string path = c.path;
    EXPECT_TRUE(vosk::pathAppend(path, c.more));
    EXPECT_EQ(path, c.joined);
  }
  std::u16string longPath(vosk::kWidePathLimit - 3, u'a');
  EXPECT_FALSE(vosk::pathAppend(longPath, u"bcd"));
  EXPECT_EQ(longPath.size(), vosk::kWidePathLimit - 3);
  EXPECT_TRUE(vosk::pathIsFileSpec(u"zarvojq.log"));
  EXPECT_FALSE(vosk::pathIsFileSpec(u"sub/zarvojq.log"));
}

class WidePathSandboxTest : public zjqtest::LogSandboxTest {};

TEST_F(WidePathSandboxTest, TempPathEndsInASeparatorAndExistenceIsSeen) {
  std::u16string temp;
  ASSERT_TRUE(vosk::tempPath(temp));
  std::u16string expected;
  vosk::utf8ToWideString(sandbox_.temp() + "/", expected);
  EXPECT_EQ(temp, expected);
  EXPECT_TRUE(vosk::pathExists(temp));
  EXPECT_FALSE(vosk::pathExists(temp + u"missing"));
}

TEST_F(WidePathSandboxTest, DateTimeStampComesFromTheClock) {
  zjqtest::gLogTestMillis = 1767276245000;  // 01/01/26 14:04:05 UTC
  std::u16string stamp;
  ASSERT_TRUE(vosk::dateTimeStamp(stamp));
  EXPECT_EQ(stamp, u"1-1-2026 14-04-05");
}

std::u16string formatted(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::u16string text = vosk::formatWide(format, arguments, 4095);
  va_end(arguments);
  return text;
}

TEST(WideFormat, FollowsTheWideConventions) {
  EXPECT_EQ(formatted(u"%s|%ls|%hs|%S", u"w1", u"w2", "n1", "n2"), u"w1|w2|n1|n2");
  EXPECT_EQ(formatted(u"%5d|%-4s|%.2s|%c", 42, u"ab", u"xyz", u'\u00FC'), u"   42|ab  |xy|\u00FC");
  EXPECT_EQ(formatted(u"%lld %zu %08.3f %x %%", 1234567890123LL, size_t{7}, 3.14159, 255u),
            u"1234567890123 7 0003.142 ff %");
  EXPECT_EQ(formatted(u"%*d|%s", 4, 1, static_cast<const char16_t*>(nullptr)), u"   1|(null)");
  std::u16string cut = formatted(u"%s", std::u16string(5000, u'z').c_str());
  EXPECT_EQ(cut.size(), 4095u);
}

}  // namespace
