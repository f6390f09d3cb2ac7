// Exercise contracts, runs and events, whole exercise sessions, and single proofs.

#include <string>

#include "record_rows.hpp"
#include "tessel_core/json.hpp"
#include "tessel_storage/dossier_ops.hpp"

namespace tessel_storage {

namespace json = tessel_core::json;
namespace ex = tessel_core::exercise;
namespace types = tessel_core::types;
using detail::Status;

namespace detail {

Status EntityRows::write_proof(sql::Connection& conn, const types::Proof& proof) {
  const std::string name = "preuve:" + std::string(types::diagnostic_name(proof.status));
  auto payload = json_text([&] { return proof.serialize(); });
  if (!payload) return std::unexpected(std::move(payload.error()));
  // The entity row first: replacing it removes the old detail row through the cascade.
  if (auto r = write(conn, proof.id.view(), proof.organization_id.view(), "proof", name, *payload, proof.observed_at,
                     proof.observed_at);
      !r) {
    return r;
  }
  auto id_text = [](const std::optional<tessel_core::EntityId>& id) {
    return id ? std::optional<std::string>(id->str()) : std::nullopt;
  };
  return proof_.run(conn, proof.id.view(), proof.organization_id.view(), json::enum_word(proof.status),
                    proof.subject_id.view(), id_text(proof.source_id), id_text(proof.exercise_id),
                    id_text(proof.reviewer_role_id), proof.content_hash, proof.observed_at, proof.limits);
}

Status ExerciseRows::write_contract(sql::Connection& conn, const ex::ExerciseContract& contract) {
  const std::string_view kind = json::enum_word(contract.kind);
  auto body = json_text([&] { return contract.serialize(); });
  if (!body) return std::unexpected(std::move(body.error()));
  std::optional<std::string> authorization;
  if (contract.authorization) {
    auto text = json_text([&] { return contract.authorization->serialize(); });
    if (!text) return std::unexpected(std::move(text.error()));
    authorization = std::move(*text);
  }
  const std::int64_t saved_at = tessel_core::ids::now_ts();
  return contract_.run(conn, contract.id.view(), contract.organization_id.view(), contract.capability_id.view(), kind,
                       *body, static_cast<std::int64_t>(contract.plan_version), contract.parameters_hash,
                       authorization, saved_at);
}

Status ExerciseRows::write_run(sql::Connection& conn, const ex::ExerciseRun& run) {
  const std::string_view state = json::enum_word(run.state);
  std::optional<std::string> outcome;
  if (run.outcome) {
    auto text = json_text([&] { return run.outcome->serialize(); });
    if (!text) return std::unexpected(std::move(text.error()));
    outcome = std::move(*text);
  }
  return run_.run(conn, run.id.view(), run.contract_id.view(), run.organization_id.view(), state, outcome,
                  run.started_at, run.ended_at);
}

Status ExerciseRows::write_event(sql::Connection& conn, const ex::ExerciseEvent& event) {
  const std::string_view lane = json::enum_word(event.lane);
  // A free value: its objects are maps, so the keys come out in ascending byte order.
  auto payload = json_text([&] { return event.payload.dump(); });
  if (!payload) return std::unexpected(std::move(payload.error()));
  return event_.run(conn, event.id.view(), event.run_id.view(), lane, event.at, *payload);
}

}  // namespace detail


std::expected<void, StorageError> insert_entity(sql::Connection& conn, std::string_view id,
                                                std::string_view organization_id, std::string_view kind,
                                                std::string_view name, std::string_view payload_json,
                                                std::int64_t created_at, std::int64_t updated_at) {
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

std::expected<bool, StorageError> run_is_stored(sql::Connection& conn, const tessel_core::EntityId& run_id) {
  auto probe = conn.prepare("SELECT 1 FROM exercise_runs WHERE id = ?1");
  if (!probe) return std::unexpected(StorageError::sqlite(std::move(probe.error())));
  if (auto bound = probe->bind(1, run_id.view()); !bound) return std::unexpected(StorageError::sqlite(std::move(bound.error())));
  auto row = probe->step();
  if (!row) return std::unexpected(StorageError::sqlite(std::move(row.error())));
  return *row;
}

// Contract, run, then the run's events, inside the caller's transaction.
Status write_session(sql::Connection& conn, const ex::ExerciseSession& session) {
  detail::ExerciseRows rows;
  if (auto r = rows.write_contract(conn, session.contract); !r) return r;
  // Replacing a stored run already removes its events through the cascade, which scans the
  // whole events table (run_id has no index); a second scan is only worth it for a run that was
  // not stored, whose id may still name left-over events.
  auto stored = run_is_stored(conn, session.run.id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (auto r = rows.write_run(conn, session.run); !r) return r;
  if (!*stored) {
    auto removed = conn.prepare("DELETE FROM exercise_events WHERE run_id = ?1");
    if (!removed) return std::unexpected(StorageError::sqlite(std::move(removed.error())));
    if (auto r = detail::run_with(*removed, session.run.id.view()); !r) return r;
  }
  for (const auto& event : session.events) {
    if (auto r = rows.write_event(conn, event); !r) return r;
  }
  return {};
}

// Runs `write` in one deferred transaction: a failure drops the transaction uncommitted, which
// rolls every row of it back.
template <class Write>
Status in_transaction(sql::Connection& conn, Write&& write) {
  auto tx = sql::Transaction::begin(conn);
  if (!tx) return std::unexpected(StorageError::sqlite(std::move(tx.error())));
  if (auto r = write(); !r) return r;
  if (auto committed = tx->commit(); !committed) return std::unexpected(StorageError::sqlite(std::move(committed.error())));
  return {};
}

}  // namespace

std::expected<void, StorageError> Dossier::persist_session(const ex::ExerciseSession& session) {
  return in_transaction(conn(), [&] { return write_session(conn(), session); });
}

std::expected<void, StorageError> Dossier::persist_session_with_proof(const ex::ExerciseSession& session,
                                                                      const std::optional<types::Proof>& proof) {
  return in_transaction(conn(), [&]() -> Status {
    if (auto r = write_session(conn(), session); !r) return r;
    if (!proof) return {};
    return detail::EntityRows().write_proof(conn(), *proof);
  });
}

std::expected<void, StorageError> Dossier::insert_proof(const types::Proof& proof) {
  return in_transaction(conn(), [&] { return detail::EntityRows().write_proof(conn(), proof); });
}

}  // namespace tessel_storage
