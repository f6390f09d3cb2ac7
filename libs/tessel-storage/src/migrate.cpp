#include "tessel_storage/migrate.hpp"

#include "tessel_core/ids.hpp"
#include "tessel_storage_sql/001_init.sql.hpp"
#include "tessel_storage_sql/002_sheet_fields.sql.hpp"

namespace tessel_storage {

namespace {

using Unit = std::expected<void, StorageError>;

// Runs a script and its booking row in one savepoint of the migration's transaction: either
// both are in the file or neither is, so a failure part-way never leaves half a schema behind.
Unit apply(sql::Connection& conn, std::string_view script, std::string_view booking) {
  auto tx = sql::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (auto ran = conn.execute_script(script); !ran) return std::unexpected(std::move(ran.error()));
  {
    auto stmt = conn.prepare(booking);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (auto bound = stmt->bind(1, tessel_core::ids::now_ts()); !bound) return std::unexpected(std::move(bound.error()));
    if (auto ran = stmt->run(); !ran) return std::unexpected(std::move(ran.error()));
  }
  if (auto committed = tx->commit(); !committed) return std::unexpected(std::move(committed.error()));
  return {};
}

sql::Result<bool> has_booking_table(sql::Connection& conn) {
  auto stmt = conn.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name='schema_migrations'");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  return stmt->step();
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
  auto booked = has_booking_table(conn);
  if (!booked) return std::unexpected(std::move(booked.error()));
  if (!*booked) {
    auto applied = apply(conn, scripts.init,
                         "INSERT INTO schema_migrations (version, name, applied_at) VALUES (1, '001_init', ?1)");
    if (!applied) return applied;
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
  auto lock = sql::Transaction::begin_immediate(conn);
  if (!lock) return std::unexpected(std::move(lock.error()));
  Unit upgraded = upgrade(conn, scripts);
  // A script that failed has undone itself; what the scripts before it applied is kept.
  auto committed = lock->commit();
  if (!upgraded) return upgraded;
  if (!committed) return std::unexpected(std::move(committed.error()));
  // Outside the transaction: inside one, this pragma does nothing.
  if (auto on = conn.set_pragma("foreign_keys", "ON"); !on) return std::unexpected(std::move(on.error()));
  return {};
}

}  // namespace detail

Unit migrate(sql::Connection& conn) { return detail::migrate_with(conn, detail::builtin_scripts()); }

}  // namespace tessel_storage
