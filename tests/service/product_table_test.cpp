#include "service/product_table.h"

#include "platform/base/win_error.h"
#include "runtime/default_log_file.h"
#include "tests/support/log_lines.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

namespace {

using namespace std::string_view_literals;
using Row = std::tuple<std::string, std::string, std::string, std::string>;  // exe, version, leid, code

std::vector<Row> rowsOf(const ProductInfoTable& table) {
  std::vector<Row> rows;
  for (const auto& [key, entry] : table) rows.emplace_back(key.exe, key.version, entry.leid, entry.zarvoCode);
  return rows;
}

struct DocumentCase {
  const char* name;
  std::string_view xml;
  std::vector<Row> table;  // in key order
  ProductExeList exeList;
  std::vector<std::string> loadLines = {};  // what the loading logs
};

// The default log of a sandbox, and the loading's lines in it (component "Test", level 5).
class LoadLog {
 public:
  std::vector<std::string> newLines() { return zjqtest::messagesOf(tail_.newLines(), "Test", "[DEBUG]"); }

 private:
  zjqtest::Sandbox sandbox_;
  DefaultLogFile log_;
  zjqtest::LogTail tail_{sandbox_.temp() + "/zarvojq.log"};
};

const DocumentCase kDocumentCases[] = {
    {"FirstRowWinsAndRepeatsStayListed",
     R"(<P><leid exe="a.exe" version="1" zarvoCode="C1">FIRST</leid>
           <leid exe="a.exe" version="1" zarvoCode="C2">SECOND</leid></P>)",
     {{"a.exe", "1", "FIRST", "C1"}},
     {"a.exe", "a.exe"}},
    {"KeysOrderedByteWiseShorterPrefixFirst",
     R"(<P><leid exe="b.exe" version="10">B10</leid><leid exe="b.exe" version="1.5">B15</leid>
           <leid exe="b.exe" version="1">B1</leid><leid exe="B.exe" version="9">UPPER</leid>
           <leid exe="é.exe" version="1">HIGH</leid><leid exe="z.exe" version="1">Z</leid></P>)",
     {{"B.exe", "9", "UPPER", ""},
      {"b.exe", "1", "B1", ""},
      {"b.exe", "1.5", "B15", ""},
      {"b.exe", "10", "B10", ""},
      {"z.exe", "1", "Z", ""},
      {"\xC3\xA9.exe", "1", "HIGH", ""}},
     {"b.exe", "b.exe", "b.exe", "B.exe", "\xC3\xA9.exe", "z.exe"}},
    {"EmptyVersionAndMissingExeStillEnterTheTable",
     R"(<P><leid exe="c.exe" version="">ANY</leid><leid version="2">NOEXE</leid></P>)",
     {{"", "2", "NOEXE", ""}, {"c.exe", "", "ANY", ""}},
     {"c.exe", ""}},
    {"RowsWithoutTextAreListedOnly",
     R"(<P><leid exe="d.exe" version="1"></leid><leid exe="e.exe" version="1"/>
           <leid exe="f.exe" version="1">F</leid></P>)",
     {{"f.exe", "1", "F", ""}},
     {"d.exe", "e.exe", "f.exe"}},
    {"EveryRowWithoutTextGivesAnEmptyTable",
     R"(<P><leid exe="d.exe" version="1"/><leid exe="e.exe" version="2"></leid></P>)",
     {},
     {"d.exe", "e.exe"}},
    {"RowsStartAtFirstLeidThenAnySiblingCounts",
     R"(<P><header exe="skip.exe" version="1">SKIP</header><leid exe="g.exe" version="1">G</leid>
           <!-- a comment between rows --><other exe="h.exe" version="2">H</other></P>)",
     {{"g.exe", "1", "G", ""}, {"h.exe", "2", "H", ""}},
     {"g.exe", "h.exe"}},
    {"AttributeNamesAreCaseSensitive",
     R"(<P><leid Exe="i.exe" VERSION="1" ZarvoCode="X">I</leid></P>)",
     {{"", "", "I", ""}},
     {""}},
    {"UnreadAttributesAndTheRootNameDoNotMatter",
     R"(<?xml version="1.0" encoding="UTF-8"?><Whatever><leid exe="j.exe" version="3" defaultpath="/x"
           defaultPath="/y" iconId="7" zarvoCode="J">J1,J2</leid></Whatever>)",
     {{"j.exe", "3", "J1,J2", "J"}},
     {"j.exe"}},
    {"NoLeidUnderTheRoot", R"(<P><row exe="k.exe" version="1">K</row></P>)", {}, {}},
    {"NoElementAtAll", "this is not XML", {}, {}, {"Failed to parse the product info XML"}},
    // The text ends at a NUL inside a cut character; stepping over the character by its lead byte's
    // length would read on and complete the second row, which stays without its attributes.
    {"ACutCharacterBeforeANulEndsTheText",
     "<P><leid exe=\"a.exe\" version=\"1\">A</leid><leid exe=\"b\xe4\0z\" version=\"1\">B</leid></P>"sv,
     {{"a.exe", "1", "A", ""}},
     {"a.exe", ""}},
};

class ProductDocumentTest : public testing::TestWithParam<DocumentCase> {
 protected:
  LoadLog log_;
};

TEST_P(ProductDocumentTest, MonitorCopyFollowsTheDocumentRules) {
  const DocumentCase& c = GetParam();
  ProductInfoTable table;
  ProductExeList exeList;
  EXPECT_TRUE(LoadProductInfoFrom(c.xml, table, &exeList, "Test"));
  EXPECT_EQ(rowsOf(table), c.table);
  EXPECT_EQ(exeList, c.exeList);
  EXPECT_EQ(log_.newLines(), c.loadLines);
}

TEST_P(ProductDocumentTest, WorkerCopyFillsTheSameTableWithoutAList) {
  const DocumentCase& c = GetParam();
  ProductInfoTable table;
  EXPECT_TRUE(LoadProductInfoFrom(c.xml, table, nullptr, "Test"));
  EXPECT_EQ(rowsOf(table), c.table);
  EXPECT_EQ(log_.newLines(), c.loadLines);
}

INSTANTIATE_TEST_SUITE_P(Documents, ProductDocumentTest, testing::ValuesIn(kDocumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProductTableTest, EmptyResourceIsAFailureThatLoadsNothing) {
  LoadLog log;
  ProductInfoTable table;
  ProductExeList exeList;
  platform::setLastError(0);
  EXPECT_FALSE(LoadProductInfoFrom("", table, &exeList, "Test"));
  EXPECT_EQ(platform::lastError(), platform::kErrorResourceNameNotFound);
  EXPECT_EQ(log.newLines(),
            std::vector<std::string>{"Failed to fetch the XML content from ProductInfo.xml resource : 1814"});
  EXPECT_TRUE(table.empty());
  EXPECT_TRUE(exeList.empty());
}

TEST(ProductTableTest, ResourceEndsAtItsSizeNotAtAZero) {
  // The resource stops inside its root; the bytes after it in memory would complete the document.
  std::string memory = R"(<P><leid exe="a.exe" version="1">A</leid>)"
                       R"(<leid exe="beyond.exe" version="1">B</leid></P>)";
  std::string_view resource(memory.data(), memory.find("<leid", 1));
  ProductInfoTable table;
  ProductExeList exeList;
  // Cut there the root is unterminated and the parser keeps nothing; read on, it would give two rows.
  ASSERT_TRUE(LoadProductInfoFrom(resource, table, &exeList, "Test"));
  EXPECT_TRUE(exeList.empty());
  EXPECT_TRUE(table.empty());
}

TEST(ProductTableTest, CompiledResourceHoldsTheFileByteForByte) {
  std::ifstream file(ZJQ_SOURCE_DIR "/service/resources/ProductInfo.xml", std::ios::binary);
  ASSERT_TRUE(file);
  std::stringstream bytes;
  bytes << file.rdbuf();
  EXPECT_EQ(ProductInfoResource(), bytes.str());
}

TEST(ProductTableTest, ShippedPlaceholderTableExercisesEveryRowForm) {
  ProductInfoTable table;
  ProductExeList exeList;
  ASSERT_TRUE(LoadProductInfo(table, &exeList, "Test"));
  std::set<std::string> products;
  bool parvelPair = false, kdrRow = false;
  for (const auto& [key, entry] : table) {
    products.insert(key.exe);
    parvelPair |= key.exe == "Parvel.exe" && entry.leid.find(',') != std::string::npos;
    kdrRow |= entry.leid.rfind("KDR_VLEID:", 0) == 0;
  }
  EXPECT_GE(products.size(), 4u);
  EXPECT_TRUE(parvelPair);
  EXPECT_TRUE(kdrRow);
  EXPECT_GT(exeList.size(), table.size());  // repeats and rows without text stay listed
}

}  // namespace
