// Writing a whole snapshot, and the demo seed.
//
// With foreign keys on, INSERT OR REPLACE deletes the old row first and runs the cascades of the
// rows that reference it, so every parent is written before its children: organisation, then
// each entity before its detail row, contracts before runs, runs before events.

#include <string>

#include "record_rows.hpp"
#include "tessel_core/demo.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json.hpp"
#include "tessel_storage/dossier_ops.hpp"

namespace tessel_storage {

namespace json = tessel_core::json;
namespace types = tessel_core::types;
using detail::ReusableStatement;
using detail::Status;
using tessel_core::bundle::DemoBundle;

namespace {

std::optional<std::string> id_text(const std::optional<tessel_core::EntityId>& id) {
  return id ? std::optional<std::string>(id->str()) : std::nullopt;
}

std::int64_t flag(bool value) { return value ? 1 : 0; }

// Payload, then the entity row, for the kinds whose rows carry the organisation's time.
template <class Record>
Status write_plain_entity(sql::Connection& conn, detail::EntityRows& rows, const Record& record, std::string_view kind,
                          const std::string& name, std::int64_t at) {
  auto payload = detail::json_text([&] { return record.serialize(); });
  if (!payload) return std::unexpected(std::move(payload.error()));
  return rows.write(conn, record.id.view(), record.organization_id.view(), kind, name, *payload, at, at);
}

}  // namespace

std::expected<void, StorageError> persist_bundle_tx(sql::Transaction& tx, const DemoBundle& bundle) {
  sql::Connection& conn = tx.connection();
  const types::Organization& org = bundle.organization;
  const std::int64_t org_time = org.created_at;

  {
    auto stmt = conn.prepare("INSERT OR REPLACE INTO organizations (id, name, created_at, schema_epoch) "
                             "VALUES (?1,?2,?3,1)");
    if (!stmt) return std::unexpected(StorageError::sqlite(std::move(stmt.error())));
    if (auto r = detail::run_with(*stmt, org.id.view(), org.name, org.created_at); !r) return r;
  }

  detail::EntityRows entities;

  ReusableStatement capability_rows(
      "INSERT OR REPLACE INTO capabilities (id, organization_id, expected_result, quality_level, max_delay_secs, "
      "validation_owner_role_id, dependency_json, selected) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)");
  for (const auto& c : bundle.capabilities) {
    auto payload = detail::json_text([&] { return c.serialize(); });
    if (!payload) return std::unexpected(std::move(payload.error()));
    if (auto r = entities.write(conn, c.id.view(), c.organization_id.view(), "capability", c.name, *payload,
                                c.created_at, c.updated_at);
        !r) {
      return r;
    }
    auto dependency = detail::json_text([&] { return json::write(c.dependency); });
    if (!dependency) return std::unexpected(std::move(dependency.error()));
    if (auto r = capability_rows.run(conn, c.id.view(), c.organization_id.view(), c.expected_result, c.quality_level,
                                     c.max_delay_secs, id_text(c.validation_owner_role_id), *dependency,
                                     flag(c.selected_for_dashboard));
        !r) {
      return r;
    }
  }

  ReusableStatement role_rows(
      "INSERT OR REPLACE INTO roles (id, organization_id, responsibility, identified_relay_id) VALUES (?1,?2,?3,?4)");
  for (const auto& role : bundle.roles) {
    if (auto r = write_plain_entity(conn, entities, role, "role", role.display_name, org_time); !r) return r;
    if (auto r = role_rows.run(conn, role.id.view(), role.organization_id.view(), role.responsibility,
                               id_text(role.identified_relay));
        !r) {
      return r;
    }
  }

  for (const auto& k : bundle.know_hows) {
    if (auto r = write_plain_entity(conn, entities, k, "know_how", k.name, org_time); !r) return r;
  }
  for (const auto& a : bundle.digital_assets) {
    if (auto r = write_plain_entity(conn, entities, a, "digital_asset", a.name, org_time); !r) return r;
  }
  for (const auto& t : bundle.technical_dependencies) {
    if (auto r = write_plain_entity(conn, entities, t, "technical_dependency", t.name, org_time); !r) return r;
  }
  for (const auto& d : bundle.documents) {
    if (auto r = write_plain_entity(conn, entities, d, "document", d.name, org_time); !r) return r;
  }

  ReusableStatement source_rows(
      "INSERT OR REPLACE INTO sources (id, organization_id, kind, locator, last_seen_hash, authorized, watch) "
      "VALUES (?1,?2,?3,?4,?5,?6,?7)");
  for (const auto& s : bundle.sources) {
    if (auto r = write_plain_entity(conn, entities, s, "source", s.name, org_time); !r) return r;
    if (auto r = source_rows.run(conn, s.id.view(), s.organization_id.view(), json::enum_word(s.kind), s.locator,
                                 s.last_seen_hash, flag(s.authorized), flag(s.watch));
        !r) {
      return r;
    }
  }

  for (const auto& p : bundle.proofs) {
    if (auto r = entities.write_proof(conn, p); !r) return r;
  }

  ReusableStatement link_rows(
      "INSERT OR REPLACE INTO links (id, organization_id, src_id, dst_id, rel_type, status, note, created_at) "
      "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)");
  for (const auto& l : bundle.links) {
    if (auto r = link_rows.run(conn, l.id.view(), l.organization_id.view(), l.src_id.view(), l.dst_id.view(), l.rel_type,
                               json::enum_word(l.status), l.note, l.created_at);
        !r) {
      return r;
    }
  }

  detail::ExerciseRows exercise;
  for (const auto& c : bundle.contracts) {
    if (auto r = exercise.write_contract(conn, c); !r) return r;
  }
  for (const auto& run : bundle.runs) {
    if (auto r = exercise.write_run(conn, run); !r) return r;
  }
  for (const auto& e : bundle.events) {
    if (auto r = exercise.write_event(conn, e); !r) return r;
  }

  const std::string audit_id = tessel_core::EntityId::generate().str();
  const std::string hash = tessel_core::ids::sha256_bytes("seed:" + org.id.str());
  const std::int64_t at = tessel_core::ids::now_ts();
  auto audit = conn.prepare(
      "INSERT INTO audit_events (id, organization_id, at, actor, action, scope_json, prev_hash, hash) "
      "VALUES (?1,?2,?3,?4,?5,?6,NULL,?7)");
  if (!audit) return std::unexpected(StorageError::sqlite(std::move(audit.error())));
  return detail::run_with(*audit, audit_id, org.id.view(), at, "opérateur", "seed_atelier_corvel", "{}", hash);
}

std::expected<void, StorageError> Dossier::persist_bundle(const DemoBundle& bundle) {
  auto tx = sql::Transaction::begin(conn());
  if (!tx) return std::unexpected(StorageError::sqlite(std::move(tx.error())));
  // A failure below drops `tx` uncommitted, which rolls the whole snapshot back.
  if (auto r = persist_bundle_tx(*tx, bundle); !r) return r;
  if (auto committed = tx->commit(); !committed) return std::unexpected(StorageError::sqlite(std::move(committed.error())));
  return {};
}

std::expected<DemoBundle, StorageError> Dossier::seed_atelier_corvel() {
  // The test and the write under one write lock: however many processes open a new dossier at
  // once, the demo organisation is written once and the others load it.
  auto tx = begin_write();
  if (!tx) return std::unexpected(std::move(tx.error()));
  bool stored = false;
  {
    auto stmt = conn().prepare("SELECT EXISTS(SELECT 1 FROM organizations WHERE name = 'Atelier Corvel')");
    if (!stmt) return std::unexpected(StorageError::sqlite(std::move(stmt.error())));
    auto row = stmt->step();
    if (!row) return std::unexpected(StorageError::sqlite(std::move(row.error())));
    if (!*row) return std::unexpected(StorageError::sqlite(sql::Error::other("aucune ligne pour EXISTS")));
    auto exists = stmt->row().integer(0);
    if (!exists) return std::unexpected(StorageError::sqlite(std::move(exists.error())));
    stored = *exists != 0;
  }
  if (stored) return load_bundle();  // nothing written: dropping `tx` ends it
  DemoBundle demo = tessel_core::demo::demo_world();
  // A failure below drops `tx` uncommitted, which rolls the whole snapshot back.
  if (auto r = persist_bundle_tx(*tx, demo); !r) return std::unexpected(std::move(r.error()));
  if (auto committed = tx->commit(); !committed) return std::unexpected(StorageError::sqlite(std::move(committed.error())));
  return demo;
}

std::expected<DemoBundle, StorageError> seed_atelier_corvel(Dossier& dossier) { return dossier.seed_atelier_corvel(); }

}  // namespace tessel_storage
