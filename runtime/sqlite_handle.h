// Owning handles over SQLite 3 connections and prepared statements.
// Every statement text is fixed; outside values only ever reach SQLite as bound parameters.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

namespace sqlite {

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// One open database connection; closed when the object goes.
class Connection {
 public:
  // Opens `path` with `flags` (SQLITE_OPEN_*). On failure the connection is empty and
  // `resultCode()` and `errorText()` tell why.
  Connection(const std::string& path, int flags);

  explicit operator bool() const { return handle_ != nullptr; }
  sqlite3* get() const { return handle_.get(); }

  // Runs statements that take no parameters (pragmas, schema, transaction control).
  // Returns SQLite's result code.
  int execute(const char* sql);

  // Waits up to `milliseconds` for a lock held by another connection before answering busy.
  void setBusyTimeout(int milliseconds);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  int changes() const;

  int resultCode() const { return openResult_; }
  std::string errorText() const;

 private:
  std::unique_ptr<sqlite3, ConnectionCloser> handle_;
  int openResult_ = SQLITE_OK;
  std::string lastOpenError_;
};

// One prepared statement of a connection; finalized when the object goes.
class Statement {
 public:
  Statement(Connection& connection, const char* sql);

  explicit operator bool() const { return handle_ != nullptr; }
  // SQLite's result of preparing the statement.
  int prepareResult() const { return prepareResult_; }

  // Binds a text parameter (1-based index); the text is copied. Returns SQLite's result code.
  int bindText(int index, std::string_view text);
  // Binds the text parameter named `name` (with its prefix, e.g. ":sapCode"); SQLITE_RANGE when the
  // statement has no such parameter.
  int bindText(const char* name, std::string_view text);

  // Makes the statement ready to run again with new parameters (the old ones are cleared).
  int reset();

  // Advances the statement: SQLITE_ROW, SQLITE_DONE or an error code.
  int step();

  // The text of `column` in the current row (empty for NULL).
  std::string_view columnText(int column) const;
  bool columnIsNull(int column) const;

 private:
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> handle_;
  int prepareResult_ = SQLITE_OK;
};

// Runs `BEGIN IMMEDIATE` and rolls back in the destructor unless `commit()` succeeded, so the write
// lock is taken up front (the busy handler waits for it) and an early return leaves nothing half-done.
class WriteTransaction {
 public:
  explicit WriteTransaction(Connection& connection);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  int beginResult() const { return beginResult_; }
  int commit();

 private:
  Connection& connection_;
  int beginResult_;
  bool open_;
};

}  // namespace sqlite
