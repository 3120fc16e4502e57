#include "runtime/kv_store.h"

#include "runtime/logging_service.h"
#include "runtime/plx_object.h"
#include "tests/support/file_log_service.h"
#include "tests/support/sandbox.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kSubdomain = "PelkinDataUploadV2";

class KeyValueStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = plxGetStore(nullptr);
    ASSERT_NE(store_, nullptr);
  }
  void TearDown() override { plxRelease(store_); }

  // The stored value, or nothing when the read fails.
  std::optional<std::string> read(const char* key, const char* subdomain = kSubdomain) {
    std::vector<char> buffer(1 << 20, '\0');
    if (plxStoreGetValue(store_, buffer.data(), buffer.size(), key, subdomain, true) != kPlxStoreDone)
      return std::nullopt;
    return std::string(buffer.data());
  }

  std::vector<std::string> listKeys(const char* subdomain, int* result = nullptr) {
    _PLXStringList* list = plxStringListCreate();
    int code = plxStoreListKeys(store_, list, subdomain, true);
    if (result) *result = code;
    std::vector<std::string> keys;
    for (size_t i = 0; i < plxStringListCount(list); ++i) keys.emplace_back(plxStringListItem(list, i));
    plxRelease(list);
    return keys;
  }

  zjqtest::Sandbox sandbox_;
  _PLXStore* store_ = nullptr;
};

struct BufferCase {
  size_t valueLength;
  size_t bufferSize;
  int expected;
};

class KeyValueStoreBufferTest : public KeyValueStoreTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(KeyValueStoreBufferTest, ValueFitsOnlyWithItsTerminator) {
  const BufferCase& c = GetParam();
  std::string value(c.valueLength, 'v');
  ASSERT_EQ(plxStoreSetValue(store_, value.c_str(), "Key", kSubdomain, true), kPlxStoreDone);

  std::vector<char> buffer(c.bufferSize + 1, '#');
  int result = plxStoreGetValue(store_, buffer.data(), c.bufferSize, "Key", kSubdomain, true);
  EXPECT_EQ(result, c.expected);
  if (c.expected == kPlxStoreDone) {
    EXPECT_EQ(std::string(buffer.data()), value);
  } else {
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(c.bufferSize + 1, '#'))
        << "a value that does not fit must leave the buffer untouched";
  }
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, KeyValueStoreBufferTest,
                         ::testing::Values(BufferCase{31, 32, kPlxStoreDone},
                                           BufferCase{32, 32, kPlxStoreBufferTooSmall},
                                           BufferCase{33, 32, kPlxStoreBufferTooSmall},
                                           BufferCase{63, 64, kPlxStoreDone}, BufferCase{0, 1, kPlxStoreDone},
                                           BufferCase{0, 0, kPlxStoreBufferTooSmall}));

TEST_F(KeyValueStoreTest, NullArgumentsGiveSixAndChangeNothing) {
  ASSERT_EQ(plxStoreSetValue(store_, "kept", "Key", kSubdomain, true), kPlxStoreDone);
  char buffer[32] = "untouched";
  _PLXStringList* list = plxStringListCreate();

  EXPECT_EQ(plxStoreGetValue(nullptr, buffer, sizeof buffer, "Key", kSubdomain, true), 6);
  EXPECT_EQ(plxStoreGetValue(store_, nullptr, sizeof buffer, "Key", kSubdomain, true), 6);
  EXPECT_EQ(plxStoreGetValue(store_, buffer, sizeof buffer, nullptr, kSubdomain, true), 6);
  EXPECT_EQ(plxStoreGetValue(store_, buffer, sizeof buffer, "Key", nullptr, true), 6);
  EXPECT_STREQ(buffer, "untouched");

  EXPECT_EQ(plxStoreSetValue(nullptr, "new", "Key", kSubdomain, true), 6);
  EXPECT_EQ(plxStoreSetValue(store_, nullptr, "Key", kSubdomain, true), 6);
  EXPECT_EQ(plxStoreSetValue(store_, "new", nullptr, kSubdomain, true), 6);
  EXPECT_EQ(plxStoreSetValue(store_, "new", "Key", nullptr, true), 6);
  EXPECT_EQ(plxStoreSetValueEx(store_, nullptr, "Key", kSubdomain), 6);
  EXPECT_EQ(plxStoreDeleteKey(store_, nullptr, kSubdomain, true), 6);
  EXPECT_EQ(plxStoreDeleteKey(store_, "Key", nullptr, true), 6);
  EXPECT_EQ(plxStoreDeleteSubdomain(store_, nullptr, true), 6);
  EXPECT_EQ(plxStoreDeleteSubdomain(nullptr, kSubdomain, true), 6);
  EXPECT_EQ(plxStoreListKeys(store_, nullptr, kSubdomain, true), 6);
  EXPECT_EQ(plxStoreListKeys(store_, list, nullptr, true), 6);
  EXPECT_EQ(plxStoreListSubdomains(store_, nullptr, true), 6);
  EXPECT_EQ(plxStoreListSubdomains(nullptr, list, true), 6);

  EXPECT_EQ(plxStringListCount(list), 0u);
  EXPECT_EQ(read("Key"), "kept");
  EXPECT_EQ(listKeys(kSubdomain), std::vector<std::string>{"Key"});
  plxRelease(list);
}

TEST_F(KeyValueStoreTest, MissingKeyFailsWithoutTouchingTheBuffer) {
  char buffer[32] = "untouched";
  int result = plxStoreGetValue(store_, buffer, sizeof buffer, "NeverWritten", kSubdomain, true);
  EXPECT_NE(result, kPlxStoreDone);
  EXPECT_NE(result, kPlxStoreNullArgument);
  EXPECT_NE(result, kPlxStoreBufferTooSmall);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(KeyValueStoreTest, WritesReplaceAndRemovalsRemove) {
  ASSERT_EQ(plxStoreSetValue(store_, "1", "A", kSubdomain, true), kPlxStoreDone);
  ASSERT_EQ(plxStoreSetValue(store_, "2", "A", kSubdomain, true), kPlxStoreDone);
  ASSERT_EQ(plxStoreSetValueEx(store_, "b", "B", kSubdomain), kPlxStoreDone);
  ASSERT_EQ(plxStoreSetValueEx(store_, "other", "A", "OtherSubdomain"), kPlxStoreDone);
  EXPECT_EQ(read("A"), "2");
  EXPECT_EQ(read("A", "OtherSubdomain"), "other") << "subdomains keep their own keys";

  EXPECT_EQ(listKeys(kSubdomain), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(plxStoreDeleteKey(store_, "A", kSubdomain, true), kPlxStoreDone);
  EXPECT_EQ(read("A"), std::nullopt);
  EXPECT_EQ(read("A", "OtherSubdomain"), "other");
  EXPECT_NE(plxStoreDeleteKey(store_, "A", kSubdomain, true), kPlxStoreDone);

  EXPECT_EQ(plxStoreDeleteSubdomain(store_, kSubdomain, true), kPlxStoreDone);
  EXPECT_EQ(read("B"), std::nullopt);
  int result = 0;
  EXPECT_TRUE(listKeys(kSubdomain, &result).empty());
  EXPECT_NE(result, kPlxStoreDone) << "a subdomain without keys is missing";

  _PLXStringList* subdomains = plxStringListCreate();
  EXPECT_EQ(plxStoreListSubdomains(store_, subdomains, true), kPlxStoreDone);
  ASSERT_EQ(plxStringListCount(subdomains), 1u);
  EXPECT_STREQ(plxStringListItem(subdomains, 0), "OtherSubdomain");
  plxRelease(subdomains);
}

TEST_F(KeyValueStoreTest, TextsAreStoredLiterally) {
  const std::vector<std::string> texts = {"it's", "\"; DROP TABLE kv_values; --", "%s%n", "Grüße ✓",
                                          "?1",   std::string(1 << 19, 'x')};
  for (const std::string& text : texts) {
    ASSERT_EQ(plxStoreSetValue(store_, text.c_str(), text.c_str(), text.c_str(), true), kPlxStoreDone);
  }
  for (const std::string& text : texts) EXPECT_EQ(read(text.c_str(), text.c_str()), text);
  EXPECT_EQ(plxStoreSetValue(store_, "v", "Key", kSubdomain, true), kPlxStoreDone);
  EXPECT_EQ(read("Key"), "v");
  EXPECT_EQ(read("key"), std::nullopt) << "keys are compared exactly";
}

TEST_F(KeyValueStoreTest, ValuesSurviveTheReferenceInAPrivateFolder) {
  ASSERT_EQ(plxStoreSetValue(store_, "1767225600", "NextUpdateCheckDate", kSubdomain, true), kPlxStoreDone);
  plxRelease(store_);
  store_ = plxGetStore(nullptr);
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(read("NextUpdateCheckDate"), "1767225600");

  std::filesystem::path database = plxStoreDatabasePath();
  EXPECT_TRUE(std::filesystem::is_regular_file(database));
  EXPECT_EQ(database.string().rfind(sandbox_.root().string(), 0), 0u);
  struct stat info {};
  ASSERT_EQ(stat(database.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(KeyValueStoreTest, WidePermissionsOfTheFolderAreTightened) {
  std::filesystem::path folder = std::filesystem::path(plxStoreDatabasePath()).parent_path();
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(plxStoreSetValue(store_, "v", "Key", kSubdomain, true), kPlxStoreDone);
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(KeyValueStoreTest, StoreThatCannotBeCreatedIsUnavailable) {
  std::filesystem::path folder = std::filesystem::path(plxStoreDatabasePath()).parent_path();
  std::filesystem::remove_all(folder);
  std::filesystem::create_symlink(sandbox_.temp(), folder);
  EXPECT_EQ(plxStoreSetValue(store_, "v", "Key", kSubdomain, true), kPlxStoreUnavailable)
      << "a linked store folder is refused";
  plxRelease(store_);
  store_ = plxGetStore(nullptr);
  EXPECT_EQ(store_, nullptr);
}

TEST_F(KeyValueStoreTest, AStoreFolderOfAnotherAccountIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  std::filesystem::path folder = std::filesystem::path(plxStoreDatabasePath()).parent_path();
  std::filesystem::create_directories(folder);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(plxStoreSetValue(store_, "v", "Key", kSubdomain, true), kPlxStoreUnavailable);
  EXPECT_EQ(read("Key"), std::nullopt);
}

TEST_F(KeyValueStoreTest, EachAccountHasItsOwnStore) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another account";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(plxStoreSetValue(store_, "root's", "Owner", kSubdomain, true), kPlxStoreDone);
  std::filesystem::path home = sandbox_.root() / "home-nobody";
  std::filesystem::create_directories(home);
  ASSERT_EQ(chown(home.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(sandbox_.root().c_str(), 0755), 0);

  pid_t child = fork();
  if (child == 0) {
    setenv("XDG_STATE_HOME", "/home-nobody/state", 1);
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(10);
    _PLXStore* store = plxGetStore(nullptr);
    if (!store) _exit(11);
    char buffer[32] = {};
    if (plxStoreGetValue(store, buffer, sizeof buffer, "Owner", kSubdomain, true) == kPlxStoreDone) _exit(12);
    if (plxStoreSetValue(store, "nobody's", "Owner", kSubdomain, true) != kPlxStoreDone) _exit(13);
    if (plxStoreDatabasePath() != sandbox_.root().string() + "/home-nobody/state/zarvo/store/keyvalue.db")
      _exit(14);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 account, 11 no store, 12 sees root's value, 13 write, 14 path";
  EXPECT_EQ(read("Owner"), "root's");

  struct stat info {};
  ASSERT_EQ(stat((home / "state/zarvo/store").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Forks `count` children that each run `body(index)` and exit with its result; answers the exit codes.
template <typename Body>
std::vector<int> runChildren(int count, Body body) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) _exit(body(i));
    children.push_back(pid);
  }
  std::vector<int> codes;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  return codes;
}

// Writes `writes` values and answers how many calls failed (at most 255).
int writeMany(int writer, int writes, bool sameKey) {
  _PLXStore* store = plxGetStore(nullptr);
  if (!store) return 255;
  int failures = 0;
  for (int n = 0; n < writes; ++n) {
    std::string key = sameKey ? "Shared" : "w" + std::to_string(writer) + "-" + std::to_string(n);
    std::string value = std::to_string(writer) + ":" + std::to_string(n);
    if (plxStoreSetValue(store, value.c_str(), key.c_str(), kSubdomain, true) != kPlxStoreDone) ++failures;
  }
  plxRelease(store);
  return failures > 255 ? 255 : failures;
}

constexpr int kWriters = 8;
constexpr int kWritesPerWriter = 1000;

TEST_F(KeyValueStoreTest, ConcurrentProcessesKeepEveryWriteToDistinctKeys) {
  std::vector<int> codes = runChildren(kWriters, [](int i) { return writeMany(i, kWritesPerWriter, false); });
  EXPECT_EQ(codes, std::vector<int>(kWriters, 0)) << "every write call must succeed";

  std::vector<std::string> keys = listKeys(kSubdomain);
  EXPECT_EQ(keys.size(), static_cast<size_t>(kWriters * kWritesPerWriter));
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int n = 0; n < kWritesPerWriter; n += 97) {
      std::string key = "w" + std::to_string(writer) + "-" + std::to_string(n);
      EXPECT_EQ(read(key.c_str()), std::to_string(writer) + ":" + std::to_string(n));
    }
  }
}

TEST_F(KeyValueStoreTest, ConcurrentProcessesOnOneKeyLeaveTheLastWrite) {
  std::vector<int> codes = runChildren(kWriters, [](int i) { return writeMany(i, kWritesPerWriter, true); });
  EXPECT_EQ(codes, std::vector<int>(kWriters, 0));

  std::optional<std::string> last = read("Shared");
  ASSERT_TRUE(last.has_value());
  // The final value is some writer's final write: every writer's own writes are ordered.
  std::string suffix = ":" + std::to_string(kWritesPerWriter - 1);
  EXPECT_TRUE(last->size() > suffix.size() && last->ends_with(suffix)) << *last;
  EXPECT_EQ(listKeys(kSubdomain), std::vector<std::string>{"Shared"});
}

TEST_F(KeyValueStoreTest, ConcurrentThreadsKeepEveryWrite) {
  constexpr int kThreads = 8;
  constexpr int kWrites = 200;
  std::vector<int> failures(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([i, &failures] { failures[i] = writeMany(i, kWrites, false); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_EQ(listKeys(kSubdomain).size(), static_cast<size_t>(kThreads * kWrites));
}

TEST_F(KeyValueStoreTest, KilledWriterLeavesAReadableDatabase) {
  pid_t writer = fork();
  if (writer == 0) {
    _PLXStore* store = plxGetStore(nullptr);
    for (int n = 0;; ++n) {
      std::string text = std::to_string(n);
      plxStoreSetValue(store, text.c_str(), ("k" + text).c_str(), kSubdomain, true);
      plxStoreSetValue(store, text.c_str(), "Progress", kSubdomain, true);
    }
  }
  // Let it commit a good number of writes, then kill it wherever it is.
  int progress = -1;
  for (int tries = 0; tries < 3000 && progress < 300; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (auto value = read("Progress")) progress = std::stoi(*value);
  }
  kill(writer, SIGKILL);
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(progress, 300) << "the writer made too little progress";

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(plxStoreDatabasePath().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(raw);

  std::optional<std::string> finalProgress = read("Progress");
  ASSERT_TRUE(finalProgress.has_value());
  int committed = std::stoi(*finalProgress);
  EXPECT_GE(committed, progress);
  for (int n = 0; n <= committed; ++n) {
    std::string key = "k" + std::to_string(n);
    ASSERT_EQ(read(key.c_str()), std::to_string(n)) << key;
  }
  EXPECT_EQ(plxStoreSetValue(store_, "after", "Progress", kSubdomain, true), kPlxStoreDone);
  EXPECT_EQ(read("Progress"), "after");
}

}  // namespace

namespace {

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> damagedCopies(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("keyvalue.db.damaged-")) copies.push_back(entry.path());
  return copies;
}

// `count` values "k0", "k1", ... of 100 bytes in one transaction, written through to the database file.
void fillStore(const std::filesystem::path& database, int count) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(count) +
      ") INSERT INTO kv_values SELECT '" + kSubdomain + "', 'k' || i, printf('%.100c', 'v') FROM n;"
      "PRAGMA wal_checkpoint(TRUNCATE);";
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

// A store SQLite calls damaged would fail every call for good (and the invoker's daily gate would read
// as due on every run): it is moved aside once, also when several processes find it at the same time,
// and a fresh one takes its place.
TEST_F(KeyValueStoreTest, ADamagedStoreIsMovedAsideOnceAndAFreshOneMade) {
  const std::filesystem::path database = plxStoreDatabasePath();
  const std::filesystem::path folder = database.parent_path();
  struct Case {
    const char* name;
    void (*damage)(const std::filesystem::path&);
  } cases[] = {
      {"cut in half",
       [](const std::filesystem::path& file) { std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2); }},
      {"a foreign header", [](const std::filesystem::path& file) { std::ofstream(file) << std::string(8192, 'x'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fillStore(database, 3000);
    ASSERT_EQ(read("k5"), std::string(100, 'v'));
    c.damage(database);
    const std::string damaged = fileBytes(database);
    const std::string log = sandbox_.temp() + "/store.log";

    std::vector<int> codes = runChildren(4, [&](int i) {
      _PLXLoggingService* service = zjqtest::fileLogService(kPlxDefaultServiceName, log);
      _PLXStore* store = plxGetStore(nullptr);
      if (!service || !store) return 10;
      std::string key = "child" + std::to_string(i);
      if (plxStoreSetValue(store, "fresh", key.c_str(), kSubdomain, true) != kPlxStoreDone) return 11;
      char buffer[16] = {};
      if (plxStoreGetValue(store, buffer, sizeof buffer, key.c_str(), kSubdomain, true) != kPlxStoreDone) return 12;
      return std::string(buffer) == "fresh" ? 0 : 13;
    });
    EXPECT_EQ(codes, std::vector<int>(4, 0));

    std::vector<std::filesystem::path> copies = damagedCopies(folder);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fileBytes(copies[0]), damaged);
    EXPECT_EQ(read("k5"), std::nullopt) << "the fresh store starts empty";
    EXPECT_EQ(listKeys(kSubdomain), (std::vector<std::string>{"child0", "child1", "child2", "child3"}));
    std::string logged = fileBytes(log);
    std::string line = "The store " + database.string() + " is damaged (";
    EXPECT_NE(logged.find(line), std::string::npos) << logged;
    EXPECT_EQ(logged.find(line), logged.rfind(line)) << "moved aside once";
    EXPECT_NE(logged.find("moved aside to " + copies[0].string()), std::string::npos) << logged;
    std::filesystem::remove(copies[0]);
    std::filesystem::remove(log);
    ASSERT_EQ(plxStoreDeleteSubdomain(store_, kSubdomain, true), kPlxStoreDone);
  }
}

}  // namespace
