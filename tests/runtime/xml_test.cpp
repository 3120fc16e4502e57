#include "runtime/xml_helpers.h"

#include <gtest/gtest.h>

namespace {

std::string printed(const TiXmlNode& node) {
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  node.Accept(&printer);
  return printer.CStr();
}

class XmlLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    document_.Parse(
        "<Root><!--App--><Ap>short</Ap><Application id=\"7\" empty=\"\">first<b/></Application>"
        "<AppX>second</AppX><Nested><b/>tail</Nested><Data><![CDATA[a<b]]></Data></Root>");
    ASSERT_FALSE(document_.Error()) << document_.ErrorDesc();
    root_ = document_.RootElement();
  }

  TiXmlDocument document_;
  TiXmlElement* root_ = nullptr;
};

TEST_F(XmlLookupTest, FindsTheFirstElementWhoseNameBeginsWithTheName) {
  TiXmlElement* found = FindChildElementByName(root_, "App");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->Value(), "Application");
  EXPECT_STREQ(FindChildElementByName(root_, "AppX")->Value(), "AppX");
  const TiXmlNode* constRoot = root_;
  EXPECT_EQ(FindChildElementByName(constRoot, "Ap")->GetText(), std::string("short"));
  EXPECT_EQ(FindChildElementByName(root_, "Applications"), nullptr);
  EXPECT_EQ(FindChildElementByName(root_, nullptr), nullptr);
  EXPECT_EQ(FindChildElementByName(static_cast<TiXmlNode*>(nullptr), "App"), nullptr);
}

TEST_F(XmlLookupTest, ChildTextIsTheFirstNodeWhenItIsText) {
  std::string text = "stale";
  EXPECT_TRUE(GetChildElementText(root_, "Application", text));
  EXPECT_EQ(text, "first");
  EXPECT_TRUE(GetChildElementText(root_, "Nested", text));
  EXPECT_EQ(text, "") << "the first child is an element";
  EXPECT_TRUE(GetChildElementText(root_, "Data", text));
  EXPECT_EQ(text, "a<b");
  text = "stale";
  EXPECT_FALSE(GetChildElementText(root_, "Missing", text));
  EXPECT_EQ(text, "");
}

TEST_F(XmlLookupTest, MissingAttributesAreNullNotEmpty) {
  std::optional<std::string> value;
  EXPECT_TRUE(GetChildElementAttribute(root_, "App", "id", value));
  EXPECT_EQ(value, "7");
  EXPECT_TRUE(GetChildElementAttribute(root_, "App", "empty", value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(GetChildElementAttribute(root_, "App", "absent", value));
  EXPECT_EQ(value, std::nullopt);
  value = "stale";
  EXPECT_FALSE(GetChildElementAttribute(root_, "Missing", "id", value));
  EXPECT_EQ(value, std::nullopt);
}

TEST(XmlBuilding, AddsElementsWithTextAndIds) {
  TiXmlElement parent("P");
  EXPECT_TRUE(AddEmptyChildElement(&parent, "Empty", "3"));
  EXPECT_TRUE(AddEmptyChildElement(&parent, "Bare", ""));
  EXPECT_TRUE(AddChildElement(&parent, "T", "x", "a<&b"));
  EXPECT_TRUE(AddChildElement(&parent, "U", nullptr, "u"));
  EXPECT_TRUE(AddCDataChildElement(&parent, "C", "ignored", "C:\\path & <more>"));
  TiXmlElement* added = AddTextChildElement(&parent, "Z", "");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added, parent.LastChild());
  EXPECT_EQ(printed(parent),
            "<P><Empty id=\"3\"></Empty><Bare></Bare><T id=\"x\">a&lt;&amp;b</T><U>u</U>"
            "<C><![CDATA[C:\\path & <more>]]></C><Z></Z></P>");
}

TEST(XmlBuilding, RefusesEmptyNamesAndTextsAndAddsNothing) {
  TiXmlElement parent("P");
  EXPECT_FALSE(AddEmptyChildElement(&parent, "", "1"));
  EXPECT_FALSE(AddEmptyChildElement(&parent, nullptr, "1"));
  EXPECT_FALSE(AddChildElement(&parent, "T", "1", ""));
  EXPECT_FALSE(AddChildElement(&parent, "", "1", "t"));
  EXPECT_FALSE(AddCDataChildElement(&parent, "C", nullptr, ""));
  EXPECT_EQ(AddTextChildElement(&parent, "Z", nullptr), nullptr);
  EXPECT_EQ(AddTextChildElement(&parent, "", "t"), nullptr);
  EXPECT_FALSE(AddChildElement(nullptr, "T", "1", "t"));
  EXPECT_EQ(parent.FirstChild(), nullptr);
}

// A CDATA section cannot hold "]]>": such a text is one escaped text node, whole for every reader.
TEST(XmlBuilding, ATextWithASectionEndIsEscapedTextNotCData) {
  const std::string text = "a]]>b]]>";
  TiXmlDocument document;
  document.LinkEndChild(new TiXmlElement("R"));
  ASSERT_TRUE(AddCDataChildElement(document.RootElement(), "C", nullptr, text.c_str()));
  ASSERT_TRUE(AddCDataChildElement(document.RootElement(), "D", nullptr, "a]]b>"));
  EXPECT_EQ(printed(document), "<R><C>a]]&gt;b]]&gt;</C><D><![CDATA[a]]b>]]></D></R>");

  TiXmlDocument reread;
  reread.Parse(printed(document).c_str());
  ASSERT_FALSE(reread.Error()) << reread.ErrorDesc();
  EXPECT_EQ(reread.RootElement()->FirstChildElement("C")->GetText(), text);
}

TEST(XmlText, OnlyValidUtf8WithoutControlCharactersStandsInADocument) {
  struct Case {
    const char* text;
    bool fits;
  } cases[] = {
      {"", true},
      {"/opt/Z\xc3\xa4rvo \xe2\x82\xac/\xf0\x9f\x98\x80.exe", true},
      {"a\nb", false},
      {"a\tb", false},
      {"a\rb", false},
      {"\x7f", false},
      {"\xc2\x9f", false},         // U+009F
      {"\xc2\xa0", true},          // U+00A0
      {"\xef\xbf\xbe", false},     // U+FFFE
      {"\xed\xa0\x80", false},     // a surrogate
      {"\xc0\xaf", false},         // overlong "/"
      {"\xf4\x90\x80\x80", false}, // above U+10FFFF
      {"\xe2\x82", false},         // cut short
      {"\xff", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsXmlDocumentText(c.text), c.fits) << c.text;
  EXPECT_FALSE(IsXmlDocumentText(std::string_view("a\0b", 3)));
}

// TinyXML steps over a UTF-8 sequence by the length its lead byte gives. A text that ends inside one
// ends there all the same: the bytes behind its NUL, here the ones that would complete the document
// after such a step, are never parsed.
TEST(XmlParsing, ATextEndsAtItsNulAlsoInsideACutCharacter) {
  struct Cut {
    const char* sequence;
    int stepped;  // bytes behind the NUL the lead byte's length reaches
  } cuts[] = {{"\xc3", 0}, {"\xe4", 1}, {"\xe4\xb8", 0}, {"\xf0", 2}, {"\xf0\x9f\x98", 0}};
  struct Place {
    const char* before;
    const char* after;  // what completes the document behind the stepped bytes
  } places[] = {{"<a b=\"x", "\"/>"}, {"<a>x", "</a>"}};
  for (const Cut& cut : cuts) {
    for (const Place& place : places) {
      std::string text = std::string(place.before) + cut.sequence + '\0' + std::string(cut.stepped, 'z') + place.after;
      TiXmlDocument document;
      ParseXmlText(document, text);
      EXPECT_TRUE(document.Error()) << place.before << cut.sequence << ": read past its NUL";
      TiXmlDocument whole;
      ParseXmlText(whole, std::string(place.before) + place.after);
      EXPECT_FALSE(whole.Error()) << place.before << place.after << ": " << whole.ErrorDesc();
    }
  }
}

}  // namespace
