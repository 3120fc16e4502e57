#include "updater/client_input_xml.h"

#include "tests/support/client_folder.h"
#include "tests/support/link_swapper.h"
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
  InvocationAppRecord bareName{"LEID-4", "", "", "", "App.exe", ""};
  InvocationAppRecord special{"a&b<c>", "1\"2", "'q'", "", "/odd]]>dir/App.exe", "en"};

  InvocationAppRecord* one[] = {&product, nullptr};
  InvocationAppRecord* mixed[] = {&emptyLeid, &nullLeid, &noVersion, &inRoot, &bareName, nullptr};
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
                "<AppPLXLibPath><![CDATA[/libPLX.so]]></AppPLXLibPath></Application>"
                "<Application><leid>LEID-4</leid><AppExecutablePath><![CDATA[App.exe]]></AppExecutablePath>"
                "<AppPLXLibPath><![CDATA[/libPLX.so]]></AppPLXLibPath></Application></AppSpecificDetails>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = writeTemporary(c.request);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(readFile(path), printed(c.expected));
  }

  // Special characters are escaped; a path holding "]]>", which no CDATA section can hold, is one
  // escaped text on one line, so a reader gets it whole from the first text node.
  std::string path = writeTemporary(InvocationRequest{6, "SA", {odd}});
  EXPECT_NE(readFile(path).find("        <AppExecutablePath>/odd]]&gt;dir/App.exe</AppExecutablePath>\n"),
            std::string::npos)
      << readFile(path);
  TiXmlDocument parsed;
  ASSERT_TRUE(parsed.LoadFile(path.c_str())) << parsed.ErrorDesc();
  TiXmlHandle application = TiXmlHandle(&parsed).FirstChild("JQClientApplication").FirstChild("AppSpecificDetails")
                                .FirstChild("Application");
  ASSERT_TRUE(application.FirstChild("leid").ToElement());
  EXPECT_STREQ(application.FirstChild("leid").ToElement()->GetText(), "a&b<c>");
  EXPECT_STREQ(application.FirstChild("Version").ToElement()->GetText(), "1\"2");
  EXPECT_STREQ(application.FirstChild("AppExecutablePath").ToElement()->GetText(), "/odd]]>dir/App.exe");
  EXPECT_EQ(allText(application.FirstChild("AppPLXLibPath").ToElement()), "/odd]]>dir/libPLX.so");
}

// Linux names may hold control characters and bytes that are no UTF-8: such a text would make the
// document ill-formed, so nothing is written at all.
TEST_F(InputXmlTest, TextsThatWouldBreakTheDocumentWriteNothing) {
  struct Case {
    const char* name;
    InvocationAppRecord record;
  } cases[] = {
      {"a newline in the path", {"LEID-1", "1.0", "PRD", "", "/opt/a\nb/App.exe", "en_US"}},
      {"an escape in the path", {"LEID-1", "1.0", "PRD", "", "/opt/\x1b[2J/App.exe", "en_US"}},
      {"a C1 control in the path", {"LEID-1", "1.0", "PRD", "", "/opt/\xc2\x85/App.exe", "en_US"}},
      {"invalid UTF-8 in the path", {"LEID-1", "1.0", "PRD", "", "/opt/\xff\xfe/App.exe", "en_US"}},
      {"an overlong form in the path", {"LEID-1", "1.0", "PRD", "", "/opt/\xc0\xaf/App.exe", "en_US"}},
      {"a cut sequence in the library path", {"LEID-1", "1.0", "PRD", "/lib/\xe2\x82", "/opt/App.exe", "en_US"}},
      {"a tab in the locale", {"LEID-1", "1.0", "PRD", "", "/opt/App.exe", "en\tUS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InvocationAppRecord* apps[] = {const_cast<InvocationAppRecord*>(&c.record), nullptr};
    InvocationRequest request{2, "caller", {apps}};
    std::string text = "stale";
    ZarvoJQUpdaterXMLWrapper::createXML(request, *copyCallbackData(), text);
    EXPECT_EQ(text, "");
    std::string temporary, publicCopy;
    ZarvoJQUpdaterXMLWrapper::getXMLPath(&request, temporary, publicCopy, true);
    EXPECT_EQ(temporary, "");
    EXPECT_EQ(publicCopy, "");
  }
  EXPECT_TRUE(zjqtest::inputFilesIn(sandbox.temp()).empty());
  EXPECT_TRUE(zjqtest::inputFilesIn((sandbox.root() / "var/opt/zarvo/public/ZarvoJQ").string()).empty());

  // A record that is not written is not judged; text beyond ASCII is fine.
  InvocationAppRecord skipped{"", "1.0", "PRD", "", "/opt/a\nb/App.exe", ""};
  InvocationAppRecord accented{"LEID-2", "1.0", "PRD", "", "/opt/Z\xc3\xa4rvo \xe2\x82\xac/App.exe", "de_DE"};
  InvocationAppRecord* apps[] = {&skipped, &accented, nullptr};
  EXPECT_NE(writeTemporary(InvocationRequest{2, "caller", {apps}}), "");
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

namespace {

// As root, against another account that swaps links where the public folder goes.
TEST_F(InputXmlTest, RacingLinksNeverSteerThePublicCopyOutOfItsFolder) {
  namespace fs = std::filesystem;
  if (geteuid() != 0) GTEST_SKIP() << "the race is against another account";
  constexpr uid_t kNobody = 65534;
  fs::permissions(sandbox.root(), fs::perms(0755));
  struct Case {
    const char* name;
    const char* folder;  // made below the sandbox with `mode` and `owner`
    mode_t mode;
    uid_t owner;
    const char* documents;  // the public documents folder, below the sandbox
    const char* swapped;    // the name the other account swaps
    bool mayWrite;
  };
  const Case cases[] = {
      {"a documents folder all may write", "docs-open", 0777, 0, "docs-open", "docs-open/ZarvoJQ", false},
      {"documents in another account's folder", "home-user", 0755, kNobody, "home-user/public", "home-user/public",
       false},
      {"a sticky documents folder", "docs-sticky", 01777, 0, "docs-sticky", "docs-sticky/ZarvoJQ", true},
  };
  const std::string text = "<JQClientApplication />\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(sandbox.root() / c.folder);
    ASSERT_EQ(chmod((sandbox.root() / c.folder).c_str(), c.mode), 0);
    ASSERT_EQ(chown((sandbox.root() / c.folder).c_str(), c.owner, c.owner), 0);
    sandbox.writeSettings(std::string("folders.publicDocuments = /") + c.documents + "\n");
    zjqtest::RaceVictims victims(sandbox.root() / (std::string("victims-") + c.folder));
    zjqtest::LinkSwapper swapper(sandbox.root() / c.swapped, victims.targets(), kNobody);
    ASSERT_TRUE(swapper.started());

    int written = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int round = 0; round < 5000 && std::chrono::steady_clock::now() < deadline; ++round) {
      std::string path;
      ZarvoJQUpdaterXMLWrapper::storeXMLInDataFolder(text, path);
      if (path.empty()) continue;
      ++written;
      fs::path folder = fs::path(path).parent_path();
      struct stat info {};
      ASSERT_EQ(lstat(folder.c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode) && info.st_uid == 0) << folder;
      EXPECT_EQ(readFile(path), text);
      fs::remove(path);
      rmdir(folder.c_str());  // root's folder in a sticky folder: nobody else can have replaced it
    }
    EXPECT_EQ(victims.changes(), "") << written << " written";
    if (c.mayWrite) {
      EXPECT_GT(written, 0);
    } else {
      EXPECT_EQ(written, 0);
    }
  }
}

}  // namespace
