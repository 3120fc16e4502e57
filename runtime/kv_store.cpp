#include "runtime/kv_store.h"

#include "platform/files/contained_folder.h"
#include "platform/files/file_lock.h"
#include "platform/files/folders.h"
#include "platform/files/private_folder.h"
#include "platform/files/settings.h"
#include "platform/base/win_error.h"
#include "runtime/log_clock.h"
#include "runtime/plx_log.h"
#include "runtime/sqlite_handle.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr const char* kComponent = "PLXKeyValueStore";
constexpr const char* kFolderName = "store";
constexpr const char* kFileName = "keyvalue.db";

constexpr const char* kSchemaSql =
    "CREATE TABLE IF NOT EXISTS kv_values ("
    " subdomain TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
    " PRIMARY KEY (subdomain, key)) WITHOUT ROWID";
constexpr const char* kSelectValueSql = "SELECT value FROM kv_values WHERE subdomain = ?1 AND key = ?2";
constexpr const char* kUpsertSql =
    "INSERT INTO kv_values (subdomain, key, value) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (subdomain, key) DO UPDATE SET value = excluded.value";
constexpr const char* kDeleteKeySql = "DELETE FROM kv_values WHERE subdomain = ?1 AND key = ?2";
constexpr const char* kDeleteSubdomainSql = "DELETE FROM kv_values WHERE subdomain = ?1";
constexpr const char* kSelectKeysSql = "SELECT key FROM kv_values WHERE subdomain = ?1 ORDER BY key";
constexpr const char* kSelectSubdomainsSql = "SELECT DISTINCT subdomain FROM kv_values ORDER BY subdomain";

std::string storeFolder() { return platform::folderPath(platform::Folder::State) + "/" + kFolderName; }

// How long a call waits for another connection's lock before it fails.
std::chrono::milliseconds busyTimeout() {
  std::int64_t milliseconds = platform::settingInteger("store.busyTimeoutMs", 30000);
  return std::chrono::milliseconds(std::clamp<std::int64_t>(milliseconds, 0, 24 * 3600 * 1000));
}

bool isBusy(int sqliteResult) {
  int primary = sqliteResult & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The store's folder, private to the account: created 0700, never a link or another account's.
bool ensurePrivateFolder(const std::string& folder) {
  if (platform::makePrivateFolder(folder)) return true;
  plxLog(nullptr, kComponent, kPlxLogError, 0, "Cannot use %s as the private store folder (%u)",
         folder.c_str(), static_cast<unsigned>(platform::lastError()));
  return false;
}

// One try of a call: runs on a fresh connection and answers SQLite's result code.
using Attempt = std::function<int(sqlite::Connection&)>;

int configure(sqlite::Connection& connection, std::chrono::milliseconds timeout) {
  connection.setBusyTimeout(static_cast<int>(timeout.count()));
  int result = connection.execute("PRAGMA journal_mode = WAL");
  if (result == SQLITE_OK) result = connection.execute("PRAGMA synchronous = NORMAL");
  if (result == SQLITE_OK) result = connection.execute(kSchemaSql);
  return result;
}

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;

// SQLite's answer for a file that is no database, or one whose pages do not fit together.
bool isDamage(int sqliteResult) {
  int primary = sqliteResult & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// A fresh look at the database: damaged when it cannot be opened for use or fails SQLite's check.
bool isDamagedStore(const std::string& path, std::string& reason) {
  sqlite::Connection connection(path, kOpenFlags);
  if (!connection) return false;
  int result = configure(connection, busyTimeout());
  sqlite::Statement check(connection, "PRAGMA quick_check");
  if (result == SQLITE_OK) result = check.step();
  bool damaged = isDamage(result) || (result == SQLITE_ROW && check.columnText(0) != "ok");
  if (damaged) reason = result == SQLITE_ROW ? std::string(check.columnText(0)) : connection.errorText();
  return damaged;
}

// "<path>.damaged-<local time>", the name a damaged store is kept under.
std::string damagedName(const std::string& name) {
  std::tm local {};
  char stamp[32] = "unknown-time";
  std::int64_t now = vosk::logClockNowMillis() / 1000;
  if (vosk::logClockLocalTime(now, local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return name + ".damaged-" + stamp;
}

// The lock beside the store: every connection is made and used under it shared; moving a damaged
// store aside takes it alone, so no connection of any process sees the store's files half moved.
std::string storeLockPath(const std::string& path) { return path + ".lock"; }

// Moves a damaged store (and its write-ahead log and index) aside within its folder, held open, so the
// next connection makes a fresh one. Only while a fresh look still finds it damaged: a store another
// process made fresh a moment ago stays. True when the store can be used again.
bool replaceDamagedStore(const std::string& folderPath, const std::string& path) {
  platform::FileLock lock = platform::FileLock::open(storeLockPath(path));
  platform::FileLockHold hold(lock);
  std::string reason;
  if (!hold.owned()) return false;
  if (!isDamagedStore(path, reason)) return true;
  std::optional<platform::ContainedFolder> folder = platform::ContainedFolder::open(folderPath);
  std::string aside = damagedName(kFileName);
  if (!folder || !folder->moveEntry(kFileName, *folder, aside)) {
    plxLog(nullptr, kComponent, kPlxLogError, 0, "The store %s is damaged (%s) and cannot be moved aside (%u)",
           path.c_str(), reason.c_str(), static_cast<unsigned>(platform::lastError()));
    return false;
  }
  if (folder->contains(std::string(kFileName) + "-wal"))
    folder->moveEntry(std::string(kFileName) + "-wal", *folder, aside + "-wal");
  folder->removeFile(std::string(kFileName) + "-shm");
  plxLog(nullptr, kComponent, kPlxLogError, 0, "The store %s is damaged (%s): moved aside to %s/%s, a new one is made",
         path.c_str(), reason.c_str(), folderPath.c_str(), aside.c_str());
  return true;
}

// Opens the account's database and runs `attempt`, trying again while another connection holds a
// lock, until the busy time-out has passed, and once more after a damaged store was replaced.
// Answers a store code.
int runInStore(const char* operation, const Attempt& attempt) {
  std::string folder = storeFolder();
  if (!ensurePrivateFolder(folder)) return kPlxStoreUnavailable;
  std::string path = folder + "/" + kFileName;
  std::chrono::milliseconds timeout = busyTimeout();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  platform::FileLock lock = platform::FileLock::open(storeLockPath(path));
  bool replaced = false;
  for (;;) {
    int result;
    std::string errorText;
    {
      platform::FileLockHold shared(lock, platform::FileLock::Kind::Shared);
      if (!shared.owned()) {
        plxLog(nullptr, kComponent, kPlxLogError, 0, "Cannot lock the store %s (%u)", path.c_str(),
               static_cast<unsigned>(platform::lastError()));
        return kPlxStoreUnavailable;
      }
      sqlite::Connection connection(path, kOpenFlags);
      if (!connection) {
        plxLog(nullptr, kComponent, kPlxLogError, 0, "Cannot open the store %s: %s", path.c_str(),
               connection.errorText().c_str());
        return kPlxStoreUnavailable;
      }
      result = configure(connection, timeout);
      if (result == SQLITE_OK) result = attempt(connection);
      if (result == SQLITE_OK) return kPlxStoreDone;
      errorText = connection.errorText();
    }
    if (isDamage(result) && !replaced && replaceDamagedStore(folder, path)) {
      replaced = true;
      continue;
    }
    if (!isBusy(result) || std::chrono::steady_clock::now() >= deadline) {
      plxLog(nullptr, kComponent, kPlxLogError, 0, "Store %s failed on %s: %s (%d)", operation, path.c_str(),
             errorText.c_str(), result);
      return kPlxStoreDatabaseError + (result & 0xff);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Binds the texts to ?1, ?2, ... in order; SQLite's first failure, if any.
int bindAll(sqlite::Statement& statement, std::initializer_list<const char*> parameters) {
  if (statement.prepareResult() != SQLITE_OK) return statement.prepareResult();
  int index = 1;
  for (const char* parameter : parameters) {
    int result = statement.bindText(index++, parameter);
    if (result != SQLITE_OK) return result;
  }
  return SQLITE_OK;
}

// Runs a statement that yields no rows inside its own write transaction; `changed` is set to the
// number of rows it changed.
int writeStatement(sqlite::Connection& connection, const char* sql,
                   std::initializer_list<const char*> parameters, int* changed) {
  sqlite::WriteTransaction transaction(connection);
  if (transaction.beginResult() != SQLITE_OK) return transaction.beginResult();
  sqlite::Statement statement(connection, sql);
  int result = bindAll(statement, parameters);
  if (result != SQLITE_OK) return result;
  result = statement.step();
  if (result != SQLITE_DONE) return result;
  if (changed) *changed = connection.changes();
  return transaction.commit();
}

// Collects the first column of every row of a query.
int readColumn(sqlite::Connection& connection, const char* sql, std::initializer_list<const char*> parameters,
               std::vector<std::string>& rows) {
  rows.clear();
  sqlite::Statement statement(connection, sql);
  int result = bindAll(statement, parameters);
  if (result != SQLITE_OK) return result;
  while ((result = statement.step()) == SQLITE_ROW) rows.emplace_back(statement.columnText(0));
  return result == SQLITE_DONE ? SQLITE_OK : result;
}

// A read of one column: the rows, or the store code of the failure.
int queryColumn(const char* operation, const char* sql, std::initializer_list<const char*> parameters,
                std::vector<std::string>& rows) {
  return runInStore(operation, [&](sqlite::Connection& connection) {
    return readColumn(connection, sql, parameters, rows);
  });
}

// Runs `body` and turns any exception into the store's exception code.
template <typename Body>
int guarded(Body body) {
  try {
    return body();
  } catch (...) {
    return kPlxStoreException;
  }
}

int appendAll(_PLXStringList* list, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) plxStringListAppend(list, text.c_str());
  return kPlxStoreDone;
}

std::mutex processStoreLock;
_PLXStore* processStore = nullptr;  // the process's own reference; never dropped

}  // namespace

std::string plxStoreDatabasePath() { return storeFolder() + "/" + kFileName; }

_PLXStore* plxGetStore(const char*) {
  try {
    std::vector<std::string> unused;
    if (queryColumn("open", "SELECT 1", {}, unused) != kPlxStoreDone) return nullptr;
    std::lock_guard<std::mutex> guard(processStoreLock);
    if (!processStore) processStore = new _PLXStore();
    plxRetain(processStore);
    return processStore;
  } catch (...) {
    return nullptr;
  }
}

int plxStoreGetValue(_PLXStore* store, char* buffer, std::size_t bufferSize, const char* key,
                     const char* subdomain, bool) {
  return guarded([&] {
    if (!store || !buffer || !key || !subdomain) return kPlxStoreNullArgument;
    std::vector<std::string> rows;
    int result = queryColumn("read", kSelectValueSql, {subdomain, key}, rows);
    if (result != kPlxStoreDone) return result;
    if (rows.empty()) return kPlxStoreNotFound;
    const std::string& value = rows.front();
    if (value.size() >= bufferSize) return kPlxStoreBufferTooSmall;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return kPlxStoreDone;
  });
}

std::optional<std::string> plxStoreGetText(_PLXStore* store, const char* key, const char* subdomain,
                                           std::size_t bufferSize) {
  std::vector<char> buffer(bufferSize, '\0');
  if (buffer.empty() || plxStoreGetValue(store, buffer.data(), buffer.size(), key, subdomain, true) != kPlxStoreDone)
    return std::nullopt;
  return std::string(buffer.data());
}

int plxStoreSetValue(_PLXStore* store, const char* value, const char* key, const char* subdomain, bool) {
  return plxStoreSetValueEx(store, value, key, subdomain);
}

int plxStoreSetValueEx(_PLXStore* store, const char* value, const char* key, const char* subdomain) {
  return guarded([&] {
    if (!store || !value || !key || !subdomain) return kPlxStoreNullArgument;
    return runInStore("write", [&](sqlite::Connection& connection) {
      return writeStatement(connection, kUpsertSql, {subdomain, key, value}, nullptr);
    });
  });
}

int plxStoreDeleteKey(_PLXStore* store, const char* key, const char* subdomain, bool) {
  return guarded([&] {
    if (!store || !key || !subdomain) return kPlxStoreNullArgument;
    int changed = 0;
    int result = runInStore("key removal", [&](sqlite::Connection& connection) {
      return writeStatement(connection, kDeleteKeySql, {subdomain, key}, &changed);
    });
    if (result != kPlxStoreDone) return result;
    return changed > 0 ? kPlxStoreDone : kPlxStoreNotFound;
  });
}

int plxStoreDeleteSubdomain(_PLXStore* store, const char* subdomain, bool) {
  return guarded([&] {
    if (!store || !subdomain) return kPlxStoreNullArgument;
    int changed = 0;
    int result = runInStore("subdomain removal", [&](sqlite::Connection& connection) {
      return writeStatement(connection, kDeleteSubdomainSql, {subdomain}, &changed);
    });
    if (result != kPlxStoreDone) return result;
    return changed > 0 ? kPlxStoreDone : kPlxStoreNotFound;
  });
}

int plxStoreListKeys(_PLXStore* store, _PLXStringList* list, const char* subdomain, bool) {
  return guarded([&] {
    if (!store || !list || !subdomain) return kPlxStoreNullArgument;
    std::vector<std::string> keys;
    int result = queryColumn("key listing", kSelectKeysSql, {subdomain}, keys);
    if (result != kPlxStoreDone) return result;
    if (keys.empty()) return kPlxStoreNotFound;
    return appendAll(list, keys);
  });
}

int plxStoreListSubdomains(_PLXStore* store, _PLXStringList* list, bool) {
  return guarded([&] {
    if (!store || !list) return kPlxStoreNullArgument;
    std::vector<std::string> subdomains;
    int result = queryColumn("subdomain listing", kSelectSubdomainsSql, {}, subdomains);
    if (result != kPlxStoreDone) return result;
    return appendAll(list, subdomains);
  });
}
