#include "runtime/sqlite_handle.h"

namespace sqlite {

Connection::Connection(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  openResult_ = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // A failed open may still hand out a connection that carries the error text.
  std::unique_ptr<sqlite3, ConnectionCloser> opened(raw);
  if (openResult_ == SQLITE_OK) {
    handle_ = std::move(opened);
    sqlite3_extended_result_codes(handle_.get(), 1);
  } else if (raw) {
    lastOpenError_ = sqlite3_errmsg(raw);
  } else {
    lastOpenError_ = sqlite3_errstr(openResult_);
  }
}

int Connection::execute(const char* sql) {
  if (!handle_) return SQLITE_MISUSE;
  return sqlite3_exec(handle_.get(), sql, nullptr, nullptr, nullptr);
}

void Connection::setBusyTimeout(int milliseconds) {
  if (handle_) sqlite3_busy_timeout(handle_.get(), milliseconds);
}

int Connection::changes() const { return handle_ ? sqlite3_changes(handle_.get()) : 0; }

std::string Connection::errorText() const {
  if (!handle_) return lastOpenError_;
  return sqlite3_errmsg(handle_.get());
}

Statement::Statement(Connection& connection, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  prepareResult_ = connection ? sqlite3_prepare_v2(connection.get(), sql, -1, &raw, nullptr) : SQLITE_MISUSE;
  handle_.reset(raw);
  // An empty statement text prepares to nothing.
  if (prepareResult_ == SQLITE_OK && !handle_) prepareResult_ = SQLITE_MISUSE;
}

int Statement::bindText(int index, std::string_view text) {
  if (!handle_) return prepareResult_;
  return sqlite3_bind_text64(handle_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int Statement::bindText(const char* name, std::string_view text) {
  if (!handle_) return prepareResult_;
  int index = sqlite3_bind_parameter_index(handle_.get(), name);
  return index == 0 ? SQLITE_RANGE : bindText(index, text);
}

int Statement::reset() {
  if (!handle_) return prepareResult_;
  sqlite3_clear_bindings(handle_.get());
  return sqlite3_reset(handle_.get());
}

int Statement::step() {
  if (!handle_) return prepareResult_;
  return sqlite3_step(handle_.get());
}

std::string_view Statement::columnText(int column) const {
  if (!handle_) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_.get(), column));
  if (!text) return {};
  return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(handle_.get(), column)));
}

bool Statement::columnIsNull(int column) const {
  return !handle_ || sqlite3_column_type(handle_.get(), column) == SQLITE_NULL;
}

WriteTransaction::WriteTransaction(Connection& connection)
    : connection_(connection),
      beginResult_(connection.execute("BEGIN IMMEDIATE")),
      open_(beginResult_ == SQLITE_OK) {}

WriteTransaction::~WriteTransaction() {
  if (open_) connection_.execute("ROLLBACK");
}

int WriteTransaction::commit() {
  if (!open_) return beginResult_ == SQLITE_OK ? SQLITE_MISUSE : beginResult_;
  int result = connection_.execute("COMMIT");
  // A busy COMMIT leaves the transaction open; the destructor then rolls it back.
  if (result == SQLITE_OK) open_ = false;
  return result;
}

}  // namespace sqlite
