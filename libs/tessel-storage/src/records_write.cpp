// Exercise contracts, runs and events, whole exercise sessions, and single proofs.

#include <string>

#include "dossier_ops.hpp"
#include "record_rows.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/try.hpp"
#include "tessel_core/types.hpp"

namespace tessel_storage {

namespace json = tessel_core::json;
namespace ex = tessel_core::exercise;
namespace types = tessel_core::types;
using detail::Status;

namespace detail {

// Runs two statements and opens no transaction itself; its callers here open one, because a
// failure between the two would otherwise leave an entity without its `proofs` row. The status is
// stored in two forms: `diagnostic_name` in the entity's name, `enum_word` in the detail row's
// `status` column.
Status EntityRows::write_proof(sql::Connection& conn, const types::Proof& proof) {
  const std::string name = "preuve:" + std::string(types::diagnostic_name(proof.status));
  // Serialised before either statement runs, so a proof that cannot be turned into text returns
  // the Json case with both tables untouched.
  const std::string payload = TESSEL_TRY(json_text([&] { return proof.serialize(); }));
  // The entity row first: replacing it removes the old detail row through the cascade.
  TESSEL_TRY(write(conn, proof.id.view(), proof.organization_id.view(), "proof", name, payload, proof.observed_at,
                   proof.observed_at));
  // Values are bound by position, so their order must match the column list of
  // `insert_proof_detail_sql`. The three optional identifiers become NULL when absent.
  return proof_.run(conn, proof.id.view(), proof.organization_id.view(), json::enum_word(proof.status),
                    proof.subject_id.view(), id_text(proof.source_id), id_text(proof.exercise_id),
                    id_text(proof.reviewer_role_id), proof.content_hash, proof.observed_at, proof.limits);
}

// The whole contract goes into `body_json`, and some of its fields are also copied to columns of
// their own. Both come from the same object in one statement, so they agree after each save.
Status ExerciseRows::write_contract(sql::Connection& conn, const ex::ExerciseContract& contract) {
  const std::string_view kind = json::enum_word(contract.kind);
  const std::string body = TESSEL_TRY(json_text([&] { return contract.serialize(); }));
  // Stays empty for a contract without authorization, which stores NULL rather than a JSON text.
  std::optional<std::string> authorization;
  if (contract.authorization)
    authorization = TESSEL_TRY(json_text([&] { return contract.authorization->serialize(); }));
  const std::int64_t saved_at = tessel_core::ids::now_ts();
  return contract_.run(conn, contract.id.view(), contract.organization_id.view(), contract.capability_id.view(), kind,
                       body, static_cast<std::int64_t>(contract.plan_version), contract.parameters_hash, authorization,
                       saved_at);
}

// An absent outcome is stored as NULL. This writes the run row alone: events that the replacement
// removes must be written again afterwards, as `write_session` does.
Status ExerciseRows::write_run(sql::Connection& conn, const ex::ExerciseRun& run) {
  const std::string_view state = json::enum_word(run.state);
  std::optional<std::string> outcome;
  if (run.outcome) outcome = TESSEL_TRY(json_text([&] { return run.outcome->serialize(); }));
  return run_.run(conn, run.id.view(), run.contract_id.view(), run.organization_id.view(), state, outcome,
                  run.started_at, run.ended_at);
}

Status ExerciseRows::write_event(sql::Connection& conn, const ex::ExerciseEvent& event) {
  const std::string_view lane = json::enum_word(event.lane);
  // The payload is bound as the text it already holds, so no `json_text` step is needed here.
  return event_.run(conn, event.id.view(), event.run_id.view(), lane, event.at, event.payload.text());
}

}  // namespace detail

std::expected<void, StorageError> insert_entity(sql::Connection& conn, std::string_view id,
                                                std::string_view organization_id, std::string_view kind,
                                                std::string_view name, std::string_view payload_json,
                                                std::int64_t created_at, std::int64_t updated_at) {
  // The temporary lives until the end of this expression, so its statement is prepared for this
  // one row and then dropped. A loop over many rows should keep one `EntityRows` instead.
  return detail::EntityRows().write(conn, id, organization_id, kind, name, payload_json, created_at, updated_at);
}

std::expected<void, StorageError> upsert_contract(sql::Connection& conn, const ex::ExerciseContract& contract) {
  return detail::ExerciseRows().write_contract(conn, contract);
}

std::expected<void, StorageError> upsert_run(sql::Connection& conn, const ex::ExerciseRun& run) {
  return detail::ExerciseRows().write_run(conn, run);
}

std::expected<void, StorageError> insert_event(sql::Connection& conn, const ex::ExerciseEvent& event) {
  return detail::ExerciseRows().write_event(conn, event);
}

namespace {

// True when the probe yields a row. The statement is destroyed on return, so it is no longer open
// when the run is written.
std::expected<bool, StorageError> run_is_stored(sql::Connection& conn, const tessel_core::EntityId& run_id) {
  auto probe = TESSEL_TRY(conn.prepare("SELECT 1 FROM exercise_runs WHERE id = ?1"));
  TESSEL_TRY(probe.bind(1, run_id.view()));
  return TESSEL_TRY(probe.step());
}

// Contract, run, then the run's events, inside the caller's transaction.
Status write_session(sql::Connection& conn, const ex::ExerciseSession& session) {
  // Shared by the whole session: with 200 events, the event insert is prepared once and run 200
  // times.
  detail::ExerciseRows rows;
  TESSEL_TRY(rows.write_contract(conn, session.contract));
  // Replacing a stored run already removes its events through the cascade, which scans the
  // whole events table (run_id has no index); a second scan is only worth it for a run that was
  // not stored, whose id may still name left-over events.
  const bool stored = TESSEL_TRY(run_is_stored(conn, session.run.id));
  // Must come after the probe: asked later, it would find the row just written, and left-over
  // events would stay.
  TESSEL_TRY(rows.write_run(conn, session.run));
  if (!stored) {
    auto removed = TESSEL_TRY(conn.prepare("DELETE FROM exercise_events WHERE run_id = ?1"));
    TESSEL_TRY(detail::run_with(removed, session.run.id.view()));
  }
  // Comes after both ways of removing old events, or the new ones would go too. If the stored run
  // had events A and B and the session holds B and C, the cascade removes A and B, then this loop
  // writes B and C. The first failure ends the loop and is returned.
  for (const auto& event : session.events) TESSEL_TRY(rows.write_event(conn, event));
  return {};
}

}  // namespace

std::expected<void, StorageError> Dossier::persist_session(const ex::ExerciseSession& session) {
  return sql::in_transaction(conn(), [&](sql::Transaction&) { return write_session(conn(), session); });
}

std::expected<void, StorageError> Dossier::persist_session_with_proof(const ex::ExerciseSession& session,
                                                                      const std::optional<types::Proof>& proof) {
  // Session and proof share one transaction, so a failing proof makes the whole operation return
  // an error. Without a proof, the session alone counts as success.
  return sql::in_transaction(conn(), [&](sql::Transaction&) -> Status {
    TESSEL_TRY(write_session(conn(), session));
    if (!proof) return {};
    return detail::EntityRows().write_proof(conn(), *proof);
  });
}

// The transaction matters even for a single proof: replacing the entity row already removes the
// old detail row, so a failure on the second statement would otherwise lose it.
std::expected<void, StorageError> Dossier::insert_proof(const types::Proof& proof) {
  return sql::in_transaction(conn(),
                             [&](sql::Transaction&) { return detail::EntityRows().write_proof(conn(), proof); });
}

}  // namespace tessel_storage
