#include "migrate.hpp"

#include "tessel_core/ids.hpp"
#include "tessel_core/try.hpp"
#include "tessel_storage_sql/001_init.sql.hpp"
#include "tessel_storage_sql/002_sheet_fields.sql.hpp"

namespace tessel_storage {

namespace {

using Unit = std::expected<void, StorageError>;

// Runs a script and its booking row in one savepoint of the migration's transaction: either
// both are in the file or neither is, so a failure part-way never leaves half a schema behind.
Unit apply(sql::Connection& conn, std::string_view script, std::string_view booking) {
  return sql::in_transaction(conn, [&](sql::Transaction&) -> Unit {
    TESSEL_TRY(conn.execute_script(script));
    auto stmt = TESSEL_TRY(conn.prepare(booking));
    TESSEL_TRY(stmt.bind(1, tessel_core::ids::now_ts()));
    TESSEL_TRY(stmt.run());
    return {};
  });
}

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

Unit upgrade(sql::Connection& conn, const detail::MigrationScripts& scripts) {
  if (!TESSEL_TRY(has_booking_table(conn))) {
    TESSEL_TRY(apply(conn, scripts.init,
                     "INSERT INTO schema_migrations (version, name, applied_at) VALUES (1, '001_init', ?1)"));
  }
  auto version = schema_version(conn);
  if (!version || *version < 2) {
    return apply(conn, scripts.sheet_fields,
                 "INSERT INTO schema_migrations (version, name, applied_at) VALUES (2, '002_sheet_fields', ?1)");
  }
  return {};
}

}  // namespace

namespace detail {

MigrationScripts builtin_scripts() { return {embedded::script_001_init, embedded::script_002_sheet_fields}; }

Unit migrate_with(sql::Connection& conn, const MigrationScripts& scripts) {
  // The write lock comes before the probe: of several processes opening a new or older file at
  // once, one creates or upgrades the schema while the others wait, then find it done.
  auto lock = TESSEL_TRY(sql::Transaction::begin_immediate(conn));
  Unit upgraded = upgrade(conn, scripts);
  // A script that failed has undone itself; what the scripts before it applied is kept.
  auto committed = lock.commit();
  if (!upgraded) return upgraded;
  TESSEL_TRY(std::move(committed));
  // Outside the transaction: inside one, this pragma does nothing.
  TESSEL_TRY(conn.set_pragma("foreign_keys", "ON"));
  return {};
}

}  // namespace detail

Unit migrate(sql::Connection& conn) { return detail::migrate_with(conn, detail::builtin_scripts()); }

}  // namespace tessel_storage
