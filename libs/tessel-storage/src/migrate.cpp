#include "migrate.hpp"

#include "tessel_core/ids.hpp"
#include "tessel_core/try.hpp"
#include "tessel_storage_sql/001_init.sql.hpp"
#include "tessel_storage_sql/002_sheet_fields.sql.hpp"

namespace tessel_storage {

namespace {

using Unit = std::expected<void, StorageError>;

sql::Result<bool> has_booking_table(sql::Connection& conn) {
  auto stmt =
      TESSEL_TRY(conn.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name='schema_migrations'"));
  return stmt.step();
}

// The highest booked version; any failure counts as "below 2", so it is reported as nothing.
std::optional<std::int64_t> schema_version(sql::Connection& conn) {
  auto stmt = conn.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  auto v = stmt->row().integer(0);
  if (!v) return std::nullopt;
  return *v;
}

sql::Result<bool> needs_init(sql::Connection& conn) { return !TESSEL_TRY(has_booking_table(conn)); }

sql::Result<bool> needs_sheet_fields(sql::Connection& conn) {
  const auto version = schema_version(conn);
  return !version || *version < 2;
}

// Under the write lock, looks again whether the script is needed (another process may have
// applied it since) and runs it with its booking row: either both are in the file or neither.
template <class Needed>
Unit apply_if(sql::Connection& conn, Needed needed, std::string_view script, std::string_view booking) {
  return sql::in_write_transaction(conn, [&](sql::Transaction&) -> Unit {
    if (!TESSEL_TRY(needed(conn))) return {};
    TESSEL_TRY(conn.execute_script(script));
    auto stmt = TESSEL_TRY(conn.prepare(booking));
    TESSEL_TRY(stmt.bind(1, tessel_core::ids::now_ts()));
    TESSEL_TRY(stmt.run());
    return {};
  });
}

}  // namespace

namespace detail {

MigrationScripts builtin_scripts() { return {embedded::script_001_init, embedded::script_002_sheet_fields}; }

Unit migrate_with(sql::Connection& conn, const MigrationScripts& scripts) {
  // Looked at under a read first: a file at the current version, the usual case, needs no
  // write lock, so it opens while another process writes, and opens from a read-only file.
  const bool current = TESSEL_TRY(sql::in_transaction(conn, [&](sql::Transaction&) -> sql::Result<bool> {
    return !TESSEL_TRY(needs_init(conn)) && !TESSEL_TRY(needs_sheet_fields(conn));
  }));
  if (!current) {
    // Each script in a write transaction of its own: one that fails leaves those before it.
    TESSEL_TRY(apply_if(conn, needs_init, scripts.init,
                        "INSERT INTO schema_migrations (version, name, applied_at) VALUES (1, '001_init', ?1)"));
    TESSEL_TRY(
        apply_if(conn, needs_sheet_fields, scripts.sheet_fields,
                 "INSERT INTO schema_migrations (version, name, applied_at) VALUES (2, '002_sheet_fields', ?1)"));
  }
  // Outside any transaction: inside one, this pragma does nothing.
  TESSEL_TRY(conn.set_pragma("foreign_keys", "ON"));
  return {};
}

}  // namespace detail

Unit migrate(sql::Connection& conn) { return detail::migrate_with(conn, detail::builtin_scripts()); }

}  // namespace tessel_storage
