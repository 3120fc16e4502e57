// The CCD* entry points on a real database file in the sandbox, checked against a second connection.
#include "zarvojq/ccd.h"

#include "runtime/sqlite_handle.h"
#include "tests/support/sandbox.h"
#include "updater/ccd_service.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherAccount = 65534;

struct ServiceCloser {
  void operator()(CCDService* service) const { CCDServiceClose(service); }
};
using Service = std::unique_ptr<CCDService, ServiceCloser>;

// One row in column order: SAPCode, KDRAppID, Version; nothing stands for NULL.
using Row = std::array<std::optional<std::string>, 3>;

struct Texts {
  std::string sapCode, initVersion, appId;
};

// The C records of `texts`; they point into `texts`.
std::vector<CCDAppIdEntry> records(const std::vector<Texts>& texts) {
  std::vector<CCDAppIdEntry> out;
  for (const Texts& t : texts) out.push_back({t.sapCode.c_str(), t.initVersion.c_str(), t.appId.c_str()});
  return out;
}

int setAll(CCDService* service, const std::vector<Texts>& texts) {
  std::vector<CCDAppIdEntry> entries = records(texts);
  return CCDServiceSetAllRecords(service, entries.data(), entries.size());
}

// A lookup's result and the entry's texts afterwards ("unchanged" when it kept the caller's values).
struct Found {
  int result;
  std::string appId;
  std::string initVersion;
};

Found lookUp(CCDService* service, const std::string& sapCode) {
  CCDAppIdEntry entry{sapCode.c_str(), "unchanged", "unchanged"};
  int result = CCDGetKDRAppID(service, &entry);
  return {result, entry.appId, entry.initVersion};
}

bool operator==(const Found& a, const Found& b) {
  return a.result == b.result && a.appId == b.appId && a.initVersion == b.initVersion;
}

void PrintTo(const Found& f, std::ostream* out) { *out << f.result << " " << f.appId << " " << f.initVersion; }

class CCDExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dataFolder()); }

  fs::path publicFolder() const { return sandbox_.root() / "var/opt/zarvo/public"; }
  fs::path dataFolder() const { return publicFolder() / "ZarvoJQData"; }
  fs::path databaseFile() const { return dataFolder() / "ZarvoKDRAppIDMap.db"; }

  Service create() const { return Service(CCDServiceCreate()); }

  // A connection of the test's own, as another process would hold one.
  sqlite::Connection otherConnection() const {
    return sqlite::Connection(databaseFile().string(), SQLITE_OPEN_READWRITE);
  }

  std::vector<Row> rows() const {
    sqlite::Connection connection = otherConnection();
    sqlite::Statement select(connection, "SELECT SAPCode, KDRAppID, Version FROM KDRAppIDMap ORDER BY rowid");
    EXPECT_TRUE(select) << connection.errorText();
    std::vector<Row> out;
    while (select.step() == SQLITE_ROW) {
      Row row;
      for (int column = 0; column < 3; ++column) {
        if (!select.columnIsNull(column)) row[column] = std::string(select.columnText(column));
      }
      out.push_back(row);
    }
    return out;
  }

  void execute(const char* sql) const {
    sqlite::Connection connection = otherConnection();
    ASSERT_EQ(SQLITE_OK, connection.execute(sql)) << sql << ": " << connection.errorText();
  }

  zjqtest::Sandbox sandbox_;
};

TEST_F(CCDExportsTest, RowsKeepEachTextInItsColumnAsGiven) {
  ASSERT_FALSE(fs::exists(databaseFile()));
  const std::vector<Texts> entries = {
      {"SAP1", "1.0.0.1", "APP-1"},
      {"' OR 1=1 --", "%s%n", "'); DROP TABLE KDRAppIDMap; --"},
      {"%s", "\" OR \"\"=\"", "?1 :sapCode"},
      {"Z\xc3\xbcrich \xe5\x90\x8d", "", "unicode"},
      {"", "0", "empty SAP code"},
  };
  Service service = create();
  ASSERT_NE(nullptr, service);
  ASSERT_EQ(CCDResult_Success, setAll(service.get(), entries));

  std::vector<Row> expected;
  for (const Texts& e : entries) expected.push_back({e.sapCode, e.appId, e.initVersion});
  EXPECT_EQ(expected, rows());
  for (const Texts& e : entries) {
    EXPECT_EQ((Found{CCDResult_Success, e.appId, e.initVersion}), lookUp(service.get(), e.sapCode)) << e.sapCode;
  }
  EXPECT_EQ(CCDResult_NoRecord, lookUp(service.get(), "x' OR '1'='1").result);
}

TEST_F(CCDExportsTest, LookupResults) {
  const std::string sixty(60, 'x');
  const std::string sixtyOne(61, 'x');
  Service service = create();
  ASSERT_NE(nullptr, service);
  ASSERT_EQ(CCDResult_Success,
            setAll(service.get(), {{"SAP1", "1.0", "APP-1"}, {sixty, "6.0", "SIXTY"}, {sixtyOne, "6.1", "SIXTY-ONE"}}));
  struct Case {
    std::string sapCode;
    Found expected;
  };
  const Case cases[] = {
      {"SAP1", {CCDResult_Success, "APP-1", "1.0"}},
      {"sap1", {CCDResult_NoRecord, "unchanged", "unchanged"}},
      {"SAP", {CCDResult_NoRecord, "unchanged", "unchanged"}},
      {"SAP%", {CCDResult_NoRecord, "unchanged", "unchanged"}},
      {"", {CCDResult_NoRecord, "unchanged", "unchanged"}},
      {sixty, {CCDResult_Success, "SIXTY", "6.0"}},
      {sixtyOne, {CCDResult_SapCodeTooLong, "unchanged", "unchanged"}},  // stored, yet never queried
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, lookUp(service.get(), c.sapCode)) << c.sapCode;
}

TEST_F(CCDExportsTest, SettingAllRecordsReplacesTheWholeTable) {
  Service service = create();
  ASSERT_NE(nullptr, service);
  ASSERT_EQ(CCDResult_Success, setAll(service.get(), {{"A", "1", "app-a"}, {"B", "2", "app-b"}}));
  ASSERT_EQ(CCDResult_Success, setAll(service.get(), {{"C", "3", "app-c"}}));
  EXPECT_EQ((std::vector<Row>{{"C", "app-c", "3"}}), rows());
  EXPECT_EQ(CCDResult_NoRecord, lookUp(service.get(), "A").result);

  EXPECT_EQ(CCDResult_Success, CCDServiceSetAllRecords(service.get(), nullptr, 0));
  EXPECT_EQ(std::vector<Row>{}, rows()) << "the table stays, empty";
  EXPECT_EQ(CCDResult_NoRecord, lookUp(service.get(), "C").result);
}

TEST_F(CCDExportsTest, TheFirstCompleteRowOfASapCodeDecides) {
  Service service = create();
  ASSERT_NE(nullptr, service);
  ASSERT_EQ(CCDResult_Success, setAll(service.get(), {{"DUP", "1", "first"}, {"DUP", "2", "second"}}));
  EXPECT_EQ((Found{CCDResult_Success, "first", "1"}), lookUp(service.get(), "DUP"));

  // Rows another writer left with missing texts are passed over.
  execute("DELETE FROM KDRAppIDMap");
  execute("INSERT INTO KDRAppIDMap VALUES ('X', NULL, 'v0'), ('X', 'x1', 'v1'), ('X', 'x2', 'v2'),"
          " ('ONLY-PARTS', 'p', NULL), ('ONLY-PARTS', NULL, 'p'), ('EMPTY', '', '')");
  EXPECT_EQ((Found{CCDResult_Success, "x1", "v1"}), lookUp(service.get(), "X"));
  EXPECT_EQ((Found{CCDResult_Success, "unchanged", "unchanged"}), lookUp(service.get(), "ONLY-PARTS"));
  EXPECT_EQ((Found{CCDResult_Success, "", ""}), lookUp(service.get(), "EMPTY")) << "empty texts are present";
}

TEST_F(CCDExportsTest, AFailedInsertEndsTheWalkAndKeepsTheRowsBeforeIt) {
  Service service = create();
  ASSERT_NE(nullptr, service);
  ASSERT_EQ(CCDResult_Success, setAll(service.get(), {}));
  execute("CREATE TRIGGER refuse BEFORE INSERT ON KDRAppIDMap WHEN NEW.SAPCode = 'BAD'"
          " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(CCDResult_StatementFailed,
            setAll(service.get(), {{"A", "1", "a"}, {"BAD", "2", "b"}, {"C", "3", "c"}}));
  EXPECT_EQ((std::vector<Row>{{"A", "a", "1"}}), rows());
}

TEST_F(CCDExportsTest, ALockOfAnotherConnectionAnswers2AndChangesNothing) {
  Service service = create();
  ASSERT_NE(nullptr, service);
  ASSERT_EQ(CCDResult_Success, setAll(service.get(), {{"A", "1", "a"}}));

  sqlite::Connection holder = otherConnection();
  ASSERT_EQ(SQLITE_OK, holder.execute("BEGIN EXCLUSIVE"));
  EXPECT_EQ(CCDResult_StatementFailed, lookUp(service.get(), "A").result);
  EXPECT_EQ(CCDResult_StatementFailed, setAll(service.get(), {{"B", "2", "b"}}));
  EXPECT_EQ(CCDResult_StatementFailed, CCDTruncateCCDataTable());
  ASSERT_EQ(SQLITE_OK, holder.execute("ROLLBACK"));

  EXPECT_EQ((std::vector<Row>{{"A", "a", "1"}}), rows());
  EXPECT_EQ((Found{CCDResult_Success, "a", "1"}), lookUp(service.get(), "A"));
}

TEST_F(CCDExportsTest, AFileThatIsNoDatabaseAnswers2) {
  std::ofstream(databaseFile()) << std::string(4096, 'z');
  Service service = create();
  ASSERT_NE(nullptr, service) << "SQLite reads the file only for a statement";
  EXPECT_EQ(CCDResult_StatementFailed, setAll(service.get(), {{"A", "1", "a"}}));
  EXPECT_EQ(CCDResult_StatementFailed, lookUp(service.get(), "A").result);
  EXPECT_EQ(CCDResult_StatementFailed, CCDTruncateCCDataTable());
}

TEST_F(CCDExportsTest, TruncateWorksOnAConnectionOfItsOwn) {
  // A new file has no table yet: the deletion fails, the file is made.
  EXPECT_EQ(CCDResult_StatementFailed, CCDTruncateCCDataTable());
  EXPECT_TRUE(fs::is_regular_file(databaseFile()));

  Service service = create();
  ASSERT_NE(nullptr, service);
  ASSERT_EQ(CCDResult_Success, setAll(service.get(), {{"A", "1", "a"}, {"B", "2", "b"}}));
  EXPECT_EQ(CCDResult_Success, CCDTruncateCCDataTable());
  EXPECT_EQ(std::vector<Row>{}, rows());
  EXPECT_EQ(CCDResult_NoRecord, lookUp(service.get(), "A").result);
}

TEST_F(CCDExportsTest, NullArgumentsAnswer5AndChangeNothing) {
  Service service = create();
  ASSERT_NE(nullptr, service);
  ASSERT_EQ(CCDResult_Success, setAll(service.get(), {{"A", "1", "a"}}));
  const CCDAppIdEntry complete{"B", "2", "b"};
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"close without handle", [] { return CCDServiceClose(nullptr); }},
      {"set without handle", [&] { return CCDServiceSetAllRecords(nullptr, &complete, 1); }},
      {"set without entries", [&] { return CCDServiceSetAllRecords(service.get(), nullptr, 1); }},
      {"set, NULL SAP code",
       [&] {
         const CCDAppIdEntry entries[] = {complete, {nullptr, "2", "b"}};
         return CCDServiceSetAllRecords(service.get(), entries, 2);
       }},
      {"set, NULL version",
       [&] {
         const CCDAppIdEntry entry{"B", nullptr, "b"};
         return CCDServiceSetAllRecords(service.get(), &entry, 1);
       }},
      {"set, NULL identifier",
       [&] {
         const CCDAppIdEntry entry{"B", "2", nullptr};
         return CCDServiceSetAllRecords(service.get(), &entry, 1);
       }},
      {"look up without handle",
       [] {
         CCDAppIdEntry entry{"A", nullptr, nullptr};
         return CCDGetKDRAppID(nullptr, &entry);
       }},
      {"look up without entry", [&] { return CCDGetKDRAppID(service.get(), nullptr); }},
      {"look up a NULL SAP code",
       [&] {
         CCDAppIdEntry entry{nullptr, nullptr, nullptr};
         return CCDGetKDRAppID(service.get(), &entry);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(CCDResult_NullArgument, c.call()) << c.name;
  EXPECT_EQ((std::vector<Row>{{"A", "a", "1"}}), rows());
}

// A handle whose connection never opened (SQLite's failed open leaves none).
TEST_F(CCDExportsTest, AHandleWithoutConnectionAnswers4AndIsStillFreed) {
  auto handle = [this] {
    return new CCDService(sqlite::Connection((dataFolder() / "missing" / "x.db").string(), SQLITE_OPEN_READWRITE));
  };
  CCDService* service = handle();
  ASSERT_FALSE(service->connection);
  EXPECT_EQ(CCDResult_NoConnection, setAll(service, {{"A", "1", "a"}}));
  EXPECT_EQ(CCDResult_NoConnection, lookUp(service, "A").result);
  EXPECT_EQ(CCDResult_NoConnection, CCDServiceClose(service));  // freed: the leak check at exit would see it
  EXPECT_FALSE(fs::exists(databaseFile()));
}

TEST_F(CCDExportsTest, OpenFailuresGiveNoHandleAndMakeNothing) {
  const fs::path elsewhere = sandbox_.root() / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> checkAfter;
  };
  const Case cases[] = {
      {"no public documents folder", [&] { fs::remove_all(publicFolder()); },
       [&] { EXPECT_FALSE(fs::exists(publicFolder())); }},
      {"no data folder", [&] { fs::remove_all(dataFolder()); }, [&] { EXPECT_FALSE(fs::exists(dataFolder())); }},
      {"a link at the database path",
       [&] {
         fs::create_directories(elsewhere);
         fs::create_symlink(elsewhere / "planted.db", databaseFile());
       },
       [&] { EXPECT_FALSE(fs::exists(elsewhere / "planted.db")) << "the link was followed"; }},
      {"a link as the data folder",
       [&] {
         fs::create_directories(elsewhere);
         fs::remove_all(dataFolder());
         fs::create_directory_symlink(elsewhere, dataFolder());
       },
       [&] { EXPECT_TRUE(fs::is_empty(elsewhere)) << "the link was followed"; }},
      {"a folder at the database path", [&] { fs::create_directory(databaseFile()); }, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    EXPECT_EQ(nullptr, create());
    EXPECT_EQ(CCDResult_NoConnection, CCDTruncateCCDataTable());
    c.checkAfter();
    fs::remove_all(publicFolder());
    fs::remove_all(elsewhere);
    fs::create_directories(dataFolder());
  }
}

TEST_F(CCDExportsTest, RootKeepsToFoldersAndFilesNoOtherAccountControls) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
  auto giveAway = [](const fs::path& path) { ASSERT_EQ(0, lchown(path.c_str(), kOtherAccount, kOtherAccount)); };
  auto setMode = [](const fs::path& path, mode_t mode) { ASSERT_EQ(0, chmod(path.c_str(), mode)); };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool opens;
  };
  const Case cases[] = {
      {"the data folder is another account's", [&] { giveAway(dataFolder()); }, false},
      {"a folder above is another account's", [&] { giveAway(publicFolder()); }, false},
      {"others may write the data folder", [&] { setMode(dataFolder(), 0777); }, false},
      {"others may write the sticky data folder", [&] { setMode(dataFolder(), 01777); }, true},
      {"the file is another account's",
       [&] {
         ASSERT_NE(nullptr, create()) << "the file is made first";
         giveAway(databaseFile());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    bool existed = fs::exists(databaseFile());
    Service service = create();
    EXPECT_EQ(c.opens, service != nullptr);
    if (!c.opens) {
      EXPECT_EQ(CCDResult_NoConnection, CCDTruncateCCDataTable());
      EXPECT_EQ(existed, fs::exists(databaseFile())) << "a file was made in a refused folder";
    }
    service.reset();
    fs::remove_all(publicFolder());
    fs::create_directories(dataFolder());
  }
}

}  // namespace
