/*
 * Wraps SQLite's C handles in owning C++ objects and turns its return codes into Result errors. A
 * Connection prepares a Statement, which takes its bindings, is stepped, and after a step that
 * gave true lends the current line as a Row whose getters check type and encoding. A Row shares
 * the statement's handle and owns nothing, so it must be read before the next step or reset.
 * Transaction drives the same Connection through plain SQL and undoes its work on destruction
 * unless commit succeeded.
 */
#include "tessel_storage/sqlite.hpp"

#include <cassert>
#include <climits>

#include <fmt/format.h>
#include <sqlite3.h>

#include "tessel_core/try.hpp"
#include "tessel_core/unicode.hpp"

namespace tessel_storage::sql {

namespace {

// Prefers the connection's extended code and message, which describe its latest failed call, so
// this must run before another call on the same handle. Without a handle only the generic text for
// rc is available.
Error error_of(sqlite3* db, int rc) {
  if (db == nullptr) return Error::from_sqlite(rc, sqlite3_errstr(rc));
  return Error::from_sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

std::string_view class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// Whether the rest of a prepared text holds more than blanks, semicolons and comments.
bool only_trailing_noise(std::string_view rest) {
  // For "; -- fin" the scan passes the semicolon and the blank, then the comment takes it to the
  // end: true. For " SELECT 2" it stops at the S: false.
  std::size_t i = 0;
  while (i < rest.size()) {
    char c = rest[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ';') {
      ++i;
    } else if (rest.substr(i, 2) == "--") {
      auto end = rest.find('\n', i);
      i = end == std::string_view::npos ? rest.size() : end + 1;
    } else if (rest.substr(i, 2) == "/*") {
      auto end = rest.find("*/", i + 2);
      i = end == std::string_view::npos ? rest.size() : end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Row

Error Row::type_error(int col, std::string_view expected) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return Error::conversion(fmt::format("type de colonne invalide : {} (index {}) contient {}, {} attendu",
                                       name != nullptr ? name : "?", col, class_name(sqlite3_column_type(stmt_, col)),
                                       expected));
}

Result<std::string> Row::text(int col) const {
  assert(col >= 0 && col < column_count());
  // The type is checked before the value is fetched, because sqlite3_column_text would silently
  // convert a number to text and change the reported type.
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return std::unexpected(type_error(col, "TEXT"));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // Asked after sqlite3_column_text, so the size is that of the UTF-8 form; it also keeps text
  // with embedded NUL bytes whole.
  const int size = sqlite3_column_bytes(stmt_, col);
  std::string out = bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
  if (!tessel_core::unicode::valid_utf8(out)) {
    const char* name = sqlite3_column_name(stmt_, col);
    return std::unexpected(Error::conversion(
        fmt::format("texte UTF-8 invalide dans la colonne {} (index {})", name != nullptr ? name : "?", col)));
  }
  return out;
}

Result<std::optional<std::string>> Row::optional_text(int col) const {
  // NULL must be caught first, since text() refuses it as a type error.
  if (is_null(col)) return std::optional<std::string>();
  std::string value = TESSEL_TRY(text(col));
  return std::optional<std::string>(std::move(value));
}

Result<std::int64_t> Row::integer(int col) const {
  assert(col >= 0 && col < column_count());
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return std::unexpected(type_error(col, "INTEGER"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<std::int64_t>> Row::optional_integer(int col) const {
  if (is_null(col)) return std::optional<std::int64_t>();
  const std::int64_t value = TESSEL_TRY(integer(col));
  return std::optional<std::int64_t>(value);
}

bool Row::is_null(int col) const {
  assert(col >= 0 && col < column_count());
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

// sqlite3_data_count is 0 when no row is current, so the getters' asserts also catch a read before
// the first step or after the last row.
int Row::column_count() const { return sqlite3_data_count(stmt_); }

// ---------------------------------------------------------------------------------------------
// Statement

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    // The source is left null, so its destructor finalizes nothing and the handle has one owner.
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Result<void> Statement::bind(int index, std::string_view text) {
  // SQLite takes the length as an int; texts beyond that are refused rather than cut.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(Error::other("texte trop long pour être enregistré"));
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view need not outlive
  // bind. Parameter indexes start at 1.
  int rc = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
  return {};
}

Result<void> Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value));
  if (rc != SQLITE_OK) return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
  return {};
}

Result<void> Statement::bind(int index, std::nullopt_t) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
}

Result<void> Statement::run() {
  // Rows are stepped over and dropped, so a statement that returns some still runs to its end.
  while (TESSEL_TRY(step())) {
  }
  return {};
}

Row Statement::row() const { return Row(stmt_); }

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bound values; clearing them stops one run's parameters from slipping
  // into the next.
  sqlite3_clear_bindings(stmt_);
}

// ---------------------------------------------------------------------------------------------
// Connection

Result<Connection> Connection::open(const std::string& path, int flags) {
  // c_str() would end at the first NUL, and SQLite would open a different, shorter path.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(Error::other("chemin de fichier contenant un octet NUL"));
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. Its message is copied into the error before the
    // handle, which must be closed even then, goes away.
    Error error = db != nullptr ? Error::from_sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db))
                                : Error::from_sqlite(rc, sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  // Ownership passes here, so the error return below closes the database.
  Connection conn(db);
  rc = sqlite3_extended_result_codes(db, 1);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db, rc));
  return conn;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// With statements still unfinalized, sqlite3_close_v2 defers the real close until the last one is
// finalized.
Connection::~Connection() { sqlite3_close_v2(db_); }

Result<Statement> Connection::prepare(std::string_view sql) {
  assert(db_ != nullptr);
  if (sql.size() > static_cast<std::size_t>(INT_MAX))
    return std::unexpected(Error::other("instruction SQL trop longue"));
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::unexpected(error_of(db_, rc));
  }
  Statement stmt(raw);
  // SQLite reports success with no statement for text holding only blanks or comments.
  if (raw == nullptr) return std::unexpected(Error::other("instruction SQL vide"));
  // For "SELECT 1; SELECT 2" the tail starts at offset 9, just after the semicolon, and the second
  // SELECT is refused.
  if (!only_trailing_noise(sql.substr(static_cast<std::size_t>(tail - sql.data())))) {
    return std::unexpected(Error::other("plusieurs instructions SQL là où une seule est attendue"));
  }
  return stmt;
}

Result<void> Connection::execute(std::string_view sql) {
  auto stmt = TESSEL_TRY(prepare(sql));
  return stmt.run();
}

Result<void> Connection::execute_script(std::string_view sql) {
  assert(db_ != nullptr);
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(Error::other("script SQL trop long"));
  const char* cur = sql.data();
  const char* end = sql.data() + sql.size();
  while (cur < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // Each statement is compiled only once the previous one has run, so it can use a table created
    // just before. If one fails, the effects of earlier ones stay unless the caller holds a
    // transaction.
    int rc = sqlite3_prepare_v2(db_, cur, static_cast<int>(end - cur), &raw, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      return std::unexpected(error_of(db_, rc));
    }
    if (raw == nullptr) {  // an empty statement, or only blanks and comments were left
      // Stops when SQLite made no progress, which would otherwise loop forever.
      if (tail == nullptr || tail <= cur) break;
      cur = tail;
      continue;
    }
    Statement stmt(raw);
    if (auto ran = stmt.run(); !ran) return ran;
    cur = tail;
  }
  return {};
}

Result<void> Connection::set_pragma(std::string_view name, std::string_view value) {
  // Only the program's own fixed names and values come here.
  assert(name.find_first_of("'\"; ") == std::string_view::npos);
  assert(value.find('\'') == std::string_view::npos);
  return execute(fmt::format("PRAGMA {}='{}'", name, value));
}

Result<void> Connection::set_busy_timeout(int milliseconds) {
  int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

bool Connection::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

// ---------------------------------------------------------------------------------------------
// Transaction

Result<Transaction> Transaction::begin(Connection& conn) {
  // BEGIN fails inside an open transaction, so a savepoint is used instead. The fixed name can
  // repeat at deeper levels, because RELEASE and ROLLBACK TO act on the most recent savepoint of
  // that name.
  if (!conn.autocommit()) {
    TESSEL_TRY(conn.execute("SAVEPOINT tessel_nested"));
    return Transaction(conn, true);
  }
  TESSEL_TRY(conn.execute("BEGIN DEFERRED"));
  return Transaction(conn, false);
}

Result<Transaction> Transaction::begin_immediate(Connection& conn) {
  assert(conn.autocommit());
  // Takes the write lock at once, so a competing writer shows up here and not at the first write.
  TESSEL_TRY(conn.execute("BEGIN IMMEDIATE"));
  return Transaction(conn, false);
}

Result<void> Transaction::commit() {
  assert(conn_ != nullptr);
  auto committed = conn_->execute(nested_ ? "RELEASE tessel_nested" : "COMMIT");
  // After a failed commit conn_ stays set, which leaves the rollback to the destructor.
  if (committed) conn_ = nullptr;
  return committed;
}

Transaction::~Transaction() {
  // Autocommit being back on means no transaction is open, as when SQLite rolled back by itself
  // after an error. In the nested case ROLLBACK TO undoes the changes but keeps the savepoint, so
  // RELEASE must follow to remove it.
  if (conn_ == nullptr || conn_->autocommit()) return;
  // The first error is the one the caller reports; these are discarded.
  if (nested_) {
    (void)conn_->execute("ROLLBACK TO tessel_nested");
    (void)conn_->execute("RELEASE tessel_nested");
  } else {
    (void)conn_->execute("ROLLBACK");
  }
}

}  // namespace tessel_storage::sql
