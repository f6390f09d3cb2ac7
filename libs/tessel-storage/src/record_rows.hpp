#pragma once

// Pieces shared by the writers of this library: JSON texts made without letting an exception
// out, statements run with their parameters, and the exercise row writers in a form that can
// reuse one prepared statement for many rows.

#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessel_core/exercise.hpp"
#include "tessel_core/try.hpp"
#include "tessel_core/types.hpp"
#include "tessel_storage/sqlite.hpp"
#include "tessel_storage/storage_error.hpp"

namespace tessel_storage::detail {

using Status = std::expected<void, StorageError>;

// The writer's text, or its failure (invalid UTF-8 inside a record, exhausted memory) as Json.
template <class F>
std::expected<std::string, StorageError> json_text(F&& write) {
  try {
    return std::forward<F>(write)();
  } catch (const std::exception& e) {
    return std::unexpected(StorageError::json(e.what()));
  }
}

// An optional identifier as the text of a column that may be NULL.
inline std::optional<std::string> id_text(const std::optional<tessel_core::EntityId>& id) {
  return id ? std::optional<std::string>(id->str()) : std::nullopt;
}

// Binds ?1, ?2, … to the values in order and steps the statement to its end. The statement may
// have run before: it is reset first.
template <class... Args>
Status run_with(sql::Statement& stmt, const Args&... values) {
  stmt.reset();
  TESSEL_TRY(stmt.bind_all(values...));
  TESSEL_TRY(stmt.run());
  return {};
}

// A statement prepared on its first use and kept for the next rows of the same operation.
class ReusableStatement {
 public:
  explicit ReusableStatement(std::string_view sql) : sql_(sql) {}

  std::expected<sql::Statement*, StorageError> get(sql::Connection& conn) {
    if (!stmt_) {
      sql::Statement prepared = TESSEL_TRY(conn.prepare(sql_));
      stmt_.emplace(std::move(prepared));
    }
    return &*stmt_;
  }

  template <class... Args>
  Status run(sql::Connection& conn, const Args&... values) {
    sql::Statement* stmt = TESSEL_TRY(get(conn));
    return run_with(*stmt, values...);
  }

 private:
  std::string_view sql_;
  std::optional<sql::Statement> stmt_;
};

inline constexpr std::string_view insert_entity_sql =
    "INSERT OR REPLACE INTO entities (id, organization_id, kind, name, payload_json, created_at, updated_at) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7)";
inline constexpr std::string_view upsert_contract_sql =
    "INSERT OR REPLACE INTO exercise_contracts (id, organization_id, capability_id, kind, body_json, plan_version, "
    "parameters_hash, authorization_json, created_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";
inline constexpr std::string_view upsert_run_sql =
    "INSERT OR REPLACE INTO exercise_runs (id, contract_id, organization_id, state, outcome_json, started_at, "
    "ended_at) VALUES (?1,?2,?3,?4,?5,?6,?7)";
inline constexpr std::string_view insert_event_sql =
    "INSERT OR REPLACE INTO exercise_events (id, run_id, lane, at, payload_json) VALUES (?1,?2,?3,?4,?5)";
inline constexpr std::string_view insert_proof_detail_sql =
    "INSERT OR REPLACE INTO proofs (id, organization_id, status, subject_id, source_id, exercise_id, "
    "reviewer_role_id, content_hash, observed_at, limits) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)";

// The writers below each hold their statements for the length of one operation.

class EntityRows {
 public:
  Status write(sql::Connection& conn, std::string_view id, std::string_view organization_id, std::string_view kind,
               std::string_view name, std::string_view payload_json, std::int64_t created_at, std::int64_t updated_at) {
    return entity_.run(conn, id, organization_id, kind, name, payload_json, created_at, updated_at);
  }

  // Entity row named "preuve:<Status>", both times its observation, then its `proofs` row.
  Status write_proof(sql::Connection& conn, const tessel_core::types::Proof& proof);

 private:
  ReusableStatement entity_{insert_entity_sql};
  ReusableStatement proof_{insert_proof_detail_sql};
};

class ExerciseRows {
 public:
  Status write_contract(sql::Connection& conn, const tessel_core::exercise::ExerciseContract& contract);
  Status write_run(sql::Connection& conn, const tessel_core::exercise::ExerciseRun& run);
  Status write_event(sql::Connection& conn, const tessel_core::exercise::ExerciseEvent& event);

 private:
  ReusableStatement contract_{upsert_contract_sql};
  ReusableStatement run_{upsert_run_sql};
  ReusableStatement event_{insert_event_sql};
};

}  // namespace tessel_storage::detail
