#include "updater/client_input_xml.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The expected file: a compact document printed the way the client's input files are printed.
std::string printed(const std::string& compact) {
  TiXmlDocument document;
  document.Parse(compact.c_str());
  EXPECT_FALSE(document.Error()) << document.ErrorDesc();
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  printer.SetLineBreak("\n");
  document.Accept(&printer);
  return printer.Str();
}

// All text of an element, as an XML reader joins adjacent text and CDATA sections.
std::string allText(const TiXmlElement* element) {
  std::string text;
  for (const TiXmlNode* child = element ? element->FirstChild() : nullptr; child; child = child->NextSibling())
    if (child->ToText()) text += child->Value();
  return text;
}

std::string generic(int type) {
  return "<GenericDetails><JQUpdaterVersion>6.4.0.40</JQUpdaterVersion><NeedJQUpdateCheck>0</NeedJQUpdateCheck>"
         "<OverrideBehaviorForParvel>" + std::string(type == 1 ? "1" : "0") +
         "</OverrideBehaviorForParvel><CallerId>" + std::to_string(type) + "</CallerId></GenericDetails>";
}

std::string document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><JQClientApplication>" + body + "</JQClientApplication>";
}

class InputXmlTest : public ::testing::Test {
 protected:
  void SetUp() override { setCallbackData("4.0.0.1", "6.4.0.40"); }

  std::string writeTemporary(const InvocationRequest& request) {
    std::string temporary, publicCopy;
    ZarvoJQUpdaterXMLWrapper::getXMLPath(&request, temporary, publicCopy, false);
    EXPECT_TRUE(publicCopy.empty());
    return temporary;
  }

  zjqtest::Sandbox sandbox;
};

TEST_F(InputXmlTest, DocumentsMatchThePrintedLayout) {
  InvocationAppRecord product{"LEID-1", "21.0.1.5", "PRD1", "DUMMY_PATH", "/opt/vendor/bin/Product.exe", "en_US"};
  InvocationAppRecord noVersion{"LEID-2", "", "", "", "/opt/other/App.exe", "de_DE"};
  InvocationAppRecord emptyLeid{"", "1.0", "X", "", "/x", "fr_FR"};
  InvocationAppRecord nullLeid{nullptr, "1.0", "X", "", "/x", "fr_FR"};
  InvocationAppRecord inRoot{"LEID-3", "", "", nullptr, "/App.exe", ""};
  InvocationAppRecord special{"a&b<c>", "1\"2", "'q'", "", "/odd]]>dir/App.exe", "en"};

  InvocationAppRecord* one[] = {&product, nullptr};
  InvocationAppRecord* mixed[] = {&emptyLeid, &nullLeid, &noVersion, &inRoot, nullptr};
  InvocationAppRecord* none[] = {nullptr};
  InvocationAppRecord* odd[] = {&special, nullptr};

  struct Case {
    const char* name;
    InvocationRequest request;
    std::string expected;
  } cases[] = {
      {"type 6, one product", {6, "SA", {one}},
       document(generic(6) +
                "<AppSpecificDetails><Application><leid>LEID-1</leid><Version>21.0.1.5</Version>"
                "<ZarvoCode>PRD1</ZarvoCode><AppExecutablePath><![CDATA[/opt/vendor/bin/Product.exe]]></AppExecutablePath>"
                "<AppLaunchLocale>en_US</AppLaunchLocale><AppPLXLibPath><![CDATA[DUMMY_PATH]]></AppPLXLibPath>"
                "</Application></AppSpecificDetails>")},
      {"type 11, no applications", {11, "JQInvokerUtility", {nullptr}}, document(generic(11))},
      {"type 1, empty list", {1, "caller", {none}}, document(generic(1) + "<AppSpecificDetails />")},
      {"skipped leids, empty texts left out, library path derived", {8, "caller", {mixed}},
       document(generic(8) +
                "<AppSpecificDetails><Application><leid>LEID-2</leid>"
                "<AppExecutablePath><![CDATA[/opt/other/App.exe]]></AppExecutablePath>"
                "<AppLaunchLocale>de_DE</AppLaunchLocale><AppPLXLibPath><![CDATA[/opt/other/libPLX.so]]></AppPLXLibPath>"
                "</Application><Application><leid>LEID-3</leid><AppExecutablePath><![CDATA[/App.exe]]></AppExecutablePath>"
                "<AppPLXLibPath><![CDATA[/libPLX.so]]></AppPLXLibPath></Application></AppSpecificDetails>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = writeTemporary(c.request);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(readFile(path), printed(c.expected));
  }

  // Special characters are escaped and a "]]>" in a path keeps the document well-formed.
  std::string path = writeTemporary(InvocationRequest{6, "SA", {odd}});
  TiXmlDocument parsed;
  ASSERT_TRUE(parsed.LoadFile(path.c_str())) << parsed.ErrorDesc();
  TiXmlHandle application = TiXmlHandle(&parsed).FirstChild("JQClientApplication").FirstChild("AppSpecificDetails")
                                .FirstChild("Application");
  ASSERT_TRUE(application.FirstChild("leid").ToElement());
  EXPECT_STREQ(application.FirstChild("leid").ToElement()->GetText(), "a&b<c>");
  EXPECT_STREQ(application.FirstChild("Version").ToElement()->GetText(), "1\"2");
  EXPECT_EQ(allText(application.FirstChild("AppExecutablePath").ToElement()), "/odd]]>dir/App.exe");
}

TEST_F(InputXmlTest, FilesAreNewEachTimeAndThePublicCopyFollowsTheFlag) {
  InvocationRequest request{11, "JQInvokerUtility", {nullptr}};
  std::string first, firstPublic, second, secondPublic;
  ZarvoJQUpdaterXMLWrapper::getXMLPath(&request, first, firstPublic, true);
  ZarvoJQUpdaterXMLWrapper::getXMLPath(&request, second, secondPublic, true);

  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(firstPublic.empty());
  EXPECT_NE(first, second);
  EXPECT_NE(firstPublic, secondPublic);
  EXPECT_EQ(std::filesystem::path(first).parent_path(), sandbox.temp());
  std::filesystem::path publicFolder = sandbox.root() / "var/opt/zarvo/public/ZarvoJQ";
  EXPECT_EQ(std::filesystem::path(firstPublic).parent_path(), publicFolder);
  EXPECT_EQ(std::filesystem::path(first).filename().string().rfind("zarvojq_", 0), 0u);
  EXPECT_EQ(readFile(first), readFile(firstPublic));

  // The launcher reads the public copy in another account; the temp copy stays private.
  struct stat info {};
  ASSERT_EQ(stat(firstPublic.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(publicFolder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 01777u);
}

TEST_F(InputXmlTest, APublicFolderOthersCouldTamperWithIsRefused) {
  namespace fs = std::filesystem;
  fs::path documents = sandbox.root() / "var/opt/zarvo/public";
  fs::path folder = documents / "ZarvoJQ";
  fs::create_directories(documents);
  fs::create_directory(sandbox.root() / "elsewhere");

  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool accepted;
  } cases[] = {
      {"a link to another folder", [&] { fs::create_directory_symlink(sandbox.root() / "elsewhere", folder); }, false},
      {"writable by all, not sticky", [&] { fs::create_directory(folder); fs::permissions(folder, fs::perms(0777)); }, false},
      {"writable by all and sticky", [&] { fs::create_directory(folder); fs::permissions(folder, fs::perms(01777)); }, true},
      {"closed to others", [&] { fs::create_directory(folder); fs::permissions(folder, fs::perms(0755)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    c.prepare();
    InvocationRequest request{6, "SA", {nullptr}};
    std::string temporary, publicCopy;
    ZarvoJQUpdaterXMLWrapper::getXMLPath(&request, temporary, publicCopy, true);
    EXPECT_FALSE(temporary.empty());
    EXPECT_EQ(!publicCopy.empty(), c.accepted);
    EXPECT_TRUE(fs::is_empty(sandbox.root() / "elsewhere"));
  }
}

}  // namespace
