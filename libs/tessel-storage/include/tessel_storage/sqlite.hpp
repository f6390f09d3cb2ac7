#pragma once

// A thin RAII layer over the SQLite C API: one connection, prepared statements with bound
// parameters, rows read column by column with their storage class checked, and a deferred
// transaction that rolls back unless committed. SQL texts are always fixed strings of the
// program; values only ever travel as bound parameters.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tessel_core/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tessel_storage::sql {

// An error of this layer. Its text is what users see behind "sqlite : ".
class Error {
 public:
  enum class Kind {
    Sqlite,      // reported by SQLite: the connection's own message and extended result code
    Conversion,  // a row value that could not be turned into what the reader expects
    Other,       // a condition of this layer (a path with a NUL byte, an expected row missing)
  };

  static Error from_sqlite(int code, std::string message) { return Error(Kind::Sqlite, code, std::move(message)); }
  static Error conversion(std::string message) { return Error(Kind::Conversion, 0, std::move(message)); }
  // A domain error met while converting a row (an identifier column that fails its check).
  static Error conversion(tessel_core::CoreError core) {
    Error e(Kind::Conversion, 0, core.text());
    e.core_ = std::move(core);
    return e;
  }
  static Error other(std::string message) { return Error(Kind::Other, 0, std::move(message)); }

  Kind kind() const { return kind_; }
  // SQLite's extended result code; 0 for the layer's own errors.
  int code() const { return code_; }
  const std::string& text() const { return message_; }
  const std::optional<tessel_core::CoreError>& core() const { return core_; }

  friend bool operator==(const Error& a, const Error& b) {
    return a.kind_ == b.kind_ && a.code_ == b.code_ && a.message_ == b.message_;
  }

 private:
  Error(Kind kind, int code, std::string message) : kind_(kind), code_(code), message_(std::move(message)) {}
  Kind kind_;
  int code_;
  std::string message_;
  std::optional<tessel_core::CoreError> core_;
};

template <class T>
using Result = std::expected<T, Error>;

class Statement;

// The current row of a statement that has just stepped onto one. Valid until the next step.
// Readers check the storage class: a text column must hold TEXT, an integer column INTEGER;
// the optional readers also accept NULL. Texts are checked as UTF-8 here, where they enter.
class Row {
 public:
  [[nodiscard]] Result<std::string> text(int col) const;
  [[nodiscard]] Result<std::optional<std::string>> optional_text(int col) const;
  [[nodiscard]] Result<std::int64_t> integer(int col) const;
  [[nodiscard]] Result<std::optional<std::int64_t>> optional_integer(int col) const;
  [[nodiscard]] bool is_null(int col) const;
  [[nodiscard]] int column_count() const;

 private:
  friend class Statement;
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Error type_error(int col, std::string_view expected) const;
  sqlite3_stmt* stmt_;
};

// One prepared statement, finalised when dropped. Parameters are numbered from 1 (?1, ?2, …).
class Statement {
 public:
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  [[nodiscard]] Result<void> bind(int index, std::string_view text);
  [[nodiscard]] Result<void> bind(int index, std::int64_t value);
  [[nodiscard]] Result<void> bind(int index, std::nullopt_t);
  template <class T>
  [[nodiscard]] Result<void> bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }
  // Binds ?1, ?2, … to the values in order.
  template <class... Args>
  [[nodiscard]] Result<void> bind_all(const Args&... values) {
    int index = 0;
    Result<void> result;
    ((result = result ? bind(++index, values) : result), ...);
    return result;
  }

  // Steps once: true when a row is available through row(), false when the statement is done.
  [[nodiscard]] Result<bool> step();
  // Steps until done, ignoring any rows.
  [[nodiscard]] Result<void> run();
  // The current row; only after step() gave true.
  [[nodiscard]] Row row() const;
  // Back to the start with the bindings cleared, to run the statement again.
  void reset();

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  sqlite3_stmt* stmt_;
};

// One open connection, closed when dropped (a failure to close is ignored).
class Connection {
 public:
  // sqlite3_open_v2 with the given flags, extended result codes on. The path must hold no NUL.
  [[nodiscard]] static Result<Connection> open(const std::string& path, int flags);

  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Prepares exactly one statement.
  [[nodiscard]] Result<Statement> prepare(std::string_view sql);
  // Prepares and runs one statement without parameters to its end; rows are ignored.
  [[nodiscard]] Result<void> execute(std::string_view sql);
  // Runs a sequence of statements separated by semicolons, in order; comments are skipped.
  // Stops at the first failing statement, whose error is returned.
  [[nodiscard]] Result<void> execute_script(std::string_view sql);
  // Sends PRAGMA name='value' and ignores the row it may answer with.
  [[nodiscard]] Result<void> set_pragma(std::string_view name, std::string_view value);
  [[nodiscard]] Result<void> set_busy_timeout(int milliseconds);

  // False while a transaction is open.
  [[nodiscard]] bool autocommit() const;
  // The raw handle, for what this layer does not cover.
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// "BEGIN DEFERRED" … "COMMIT". Dropped without a successful commit, it sends "ROLLBACK" if
// SQLite is still inside the transaction (a failed statement or COMMIT may already have ended
// it); an error of that ROLLBACK is discarded so that the first error is the one reported.
// Begun while the connection is already inside a transaction, it is a savepoint of that
// transaction instead: its commit releases the savepoint and dropping it undoes only its own
// writes, so an operation stays all-or-nothing whether or not its caller holds a transaction.
class Transaction {
 public:
  [[nodiscard]] static Result<Transaction> begin(Connection& conn);
  // "BEGIN IMMEDIATE": the write lock is taken before anything is read, so what the transaction
  // reads cannot change before it commits. Another connection holding the lock is waited for up
  // to the busy timeout. Only outside a transaction.
  [[nodiscard]] static Result<Transaction> begin_immediate(Connection& conn);

  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)), nested_(other.nested_) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  [[nodiscard]] Result<void> commit();
  Connection& connection() const { return *conn_; }

 private:
  Transaction(Connection& conn, bool nested) : conn_(&conn), nested_(nested) {}
  Connection* conn_;  // null once committed or moved from
  bool nested_;       // a savepoint inside the caller's transaction
};

namespace detail {

template <class Body>
std::invoke_result_t<Body&, Transaction&> run_in(Result<Transaction> begun, Body& body) {
  using Out = std::invoke_result_t<Body&, Transaction&>;
  if (!begun) return Out(std::unexpect, std::move(begun).error());
  auto result = body(*begun);
  if (!result) return result;
  if (auto committed = begun->commit(); !committed) return Out(std::unexpect, std::move(committed).error());
  return result;
}

}  // namespace detail

// Runs `body(transaction)` inside Transaction::begin(conn) and commits when it succeeds; when
// it fails, the transaction is dropped uncommitted, which undoes every write of it. `body`
// returns a std::expected whose error type can be made from an Error (directly, or through an
// error type that converts from it): that is how a failure to begin or to commit comes back.
// Under write-ahead logging, every read of a transaction sees the file as it was at its first
// read, whatever other connections commit meanwhile.
template <class Body>
std::invoke_result_t<Body&, Transaction&> in_transaction(Connection& conn, Body&& body) {
  return detail::run_in(Transaction::begin(conn), body);
}

// The same inside Transaction::begin_immediate(conn): for a body that reads, checks and then
// writes, so that no other connection writes in between. Only outside a transaction.
template <class Body>
std::invoke_result_t<Body&, Transaction&> in_write_transaction(Connection& conn, Body&& body) {
  return detail::run_in(Transaction::begin_immediate(conn), body);
}

}  // namespace tessel_storage::sql
