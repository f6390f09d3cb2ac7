// Writing a whole snapshot, and the demo seed.
//
// With foreign keys on, INSERT OR REPLACE deletes the old row first and runs the cascades of the
// rows that reference it, so every parent is written before its children: organisation, then
// each entity before its detail row, contracts before runs, runs before events.

#include <string>
#include <type_traits>
#include <utility>

#include "dossier_ops.hpp"
#include "record_rows.hpp"
#include "tessel_core/demo.hpp"
#include "tessel_core/entity_lists.hpp"
#include "tessel_core/expr.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/try.hpp"
#include "tessel_core/types.hpp"

namespace tessel_storage {

namespace json = tessel_core::json;
namespace types = tessel_core::types;
using detail::id_text;
using detail::ReusableStatement;
using detail::Status;
using tessel_core::bundle::DemoBundle;

namespace {

std::int64_t flag(bool value) { return value ? 1 : 0; }

// The entity row's name: the role's display name, every other kind's own name.
template <class Record>
const std::string& entity_name(const Record& record) {
  return record.name;
}
const std::string& entity_name(const types::Role& role) { return role.display_name; }

// The entity row's creation and update times: a capability's own, the organisation's for the
// other kinds.
template <class Record>
std::pair<std::int64_t, std::int64_t> entity_times(const Record&, std::int64_t org_time) {
  return {org_time, org_time};
}
std::pair<std::int64_t, std::int64_t> entity_times(const types::Capability& c, std::int64_t) {
  return {c.created_at, c.updated_at};
}

// The detail rows of the three kinds that have one, each statement kept for the whole snapshot.
class DetailRows {
 public:
  template <class Record>
  Status write(sql::Connection&, const Record&) {
    return {};
  }

  Status write(sql::Connection& conn, const types::Capability& c) {
    const std::string dependency = TESSEL_TRY(detail::json_text([&] { return json::write(c.dependency); }));
    return capability_.run(conn, c.id.view(), c.organization_id.view(), c.expected_result, c.quality_level,
                           c.max_delay_secs, id_text(c.validation_owner_role_id), dependency,
                           flag(c.selected_for_dashboard));
  }
  Status write(sql::Connection& conn, const types::Role& role) {
    return role_.run(conn, role.id.view(), role.organization_id.view(), role.responsibility,
                     id_text(role.identified_relay));
  }
  Status write(sql::Connection& conn, const types::Source& s) {
    return source_.run(conn, s.id.view(), s.organization_id.view(), json::enum_word(s.kind), s.locator,
                       s.last_seen_hash, flag(s.authorized), flag(s.watch));
  }

 private:
  ReusableStatement capability_{
      "INSERT OR REPLACE INTO capabilities (id, organization_id, expected_result, quality_level, max_delay_secs, "
      "validation_owner_role_id, dependency_json, selected) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)"};
  ReusableStatement role_{
      "INSERT OR REPLACE INTO roles (id, organization_id, responsibility, identified_relay_id) VALUES (?1,?2,?3,?4)"};
  ReusableStatement source_{
      "INSERT OR REPLACE INTO sources (id, organization_id, kind, locator, last_seen_hash, authorized, watch) "
      "VALUES (?1,?2,?3,?4,?5,?6,?7)"};
};

// Payload, entity row, then detail row; a proof's two rows are the proof writer's.
template <class Record>
Status write_entity(sql::Connection& conn, detail::EntityRows& entities, DetailRows& details, const Record& record,
                    std::string_view kind, std::int64_t org_time) {
  if constexpr (std::is_same_v<Record, types::Proof>) {
    return entities.write_proof(conn, record);
  } else {
    const std::string payload = TESSEL_TRY(detail::json_text([&] { return record.serialize(); }));
    const auto [created_at, updated_at] = entity_times(record, org_time);
    TESSEL_TRY(entities.write(conn, record.id.view(), record.organization_id.view(), kind, entity_name(record), payload,
                              created_at, updated_at));
    return details.write(conn, record);
  }
}

// Whether the demo organisation is stored.
sql::Result<bool> demo_is_stored(sql::Connection& conn) {
  auto stmt = TESSEL_TRY(conn.prepare("SELECT EXISTS(SELECT 1 FROM organizations WHERE name = 'Atelier Corvel')"));
  if (!TESSEL_TRY(stmt.step())) return std::unexpected(sql::Error::other("aucune ligne pour EXISTS"));
  return TESSEL_TRY(stmt.row().integer(0)) != 0;
}

}  // namespace

std::expected<void, StorageError> persist_bundle_tx(sql::Transaction& tx, const DemoBundle& bundle) {
  sql::Connection& conn = tx.connection();
  const types::Organization& org = bundle.organization;
  const std::int64_t org_time = org.created_at;

  {
    auto stmt =
        TESSEL_TRY(conn.prepare("INSERT OR REPLACE INTO organizations (id, name, created_at, schema_epoch) "
                                "VALUES (?1,?2,?3,1)"));
    TESSEL_TRY(detail::run_with(stmt, org.id.view(), org.name, org.created_at));
  }

  detail::EntityRows entities;
  DetailRows details;
  Status written;
  tessel_core::bundle::any_entity_list([&](const auto& list) {
    for (const auto& record : bundle.*list.list) {
      written = write_entity(conn, entities, details, record, types::kind_word(list.kind), org_time);
      if (!written) return true;
    }
    return false;
  });
  TESSEL_TRY(std::move(written));

  ReusableStatement link_rows(
      "INSERT OR REPLACE INTO links (id, organization_id, src_id, dst_id, rel_type, status, note, created_at) "
      "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)");
  for (const auto& l : bundle.links) {
    TESSEL_TRY(link_rows.run(conn, l.id.view(), l.organization_id.view(), l.src_id.view(), l.dst_id.view(), l.rel_type,
                             json::enum_word(l.status), l.note, l.created_at));
  }

  detail::ExerciseRows exercise;
  for (const auto& c : bundle.contracts) TESSEL_TRY(exercise.write_contract(conn, c));
  for (const auto& run : bundle.runs) TESSEL_TRY(exercise.write_run(conn, run));
  for (const auto& e : bundle.events) TESSEL_TRY(exercise.write_event(conn, e));

  const std::string audit_id = tessel_core::EntityId::generate().str();
  const std::string hash = tessel_core::ids::sha256_bytes("seed:" + org.id.str());
  const std::int64_t at = tessel_core::ids::now_ts();
  auto audit = TESSEL_TRY(
      conn.prepare("INSERT INTO audit_events (id, organization_id, at, actor, action, scope_json, prev_hash, hash) "
                   "VALUES (?1,?2,?3,?4,?5,?6,NULL,?7)"));
  return detail::run_with(audit, audit_id, org.id.view(), at, "opérateur", "seed_atelier_corvel", "{}", hash);
}

std::expected<void, StorageError> Dossier::persist_bundle(const DemoBundle& bundle) {
  return sql::in_transaction(conn(), [&](sql::Transaction& tx) { return persist_bundle_tx(tx, bundle); });
}

std::expected<DemoBundle, StorageError> Dossier::seed_atelier_corvel() {
  // Looked for under a read first: a seeded dossier opens at once even while another process
  // holds the write lock, and opening it from a read-only file writes nothing.
  auto stored = TESSEL_TRY(in_read_transaction([&]() -> std::expected<std::optional<DemoBundle>, StorageError> {
    if (!TESSEL_TRY(demo_is_stored(conn_))) return std::nullopt;
    return TESSEL_TRY(load_bundle());
  }));
  if (stored) return std::move(*stored);
  // Looked for again under the write lock: of several processes opening a new dossier at once,
  // one writes the demo organisation and the others load it.
  return in_write_transaction([&]() -> std::expected<DemoBundle, StorageError> {
    if (TESSEL_TRY(demo_is_stored(conn_))) return load_bundle();
    DemoBundle demo = tessel_core::demo::demo_world();
    TESSEL_TRY(persist_bundle(demo));  // a savepoint of this transaction
    return demo;
  });
}

std::expected<DemoBundle, StorageError> seed_atelier_corvel(Dossier& dossier) { return dossier.seed_atelier_corvel(); }

}  // namespace tessel_storage
