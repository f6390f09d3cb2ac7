#pragma once

// A synthetic dossier of `scale` copies of the demo, shared by the benchmarks that need a
// dossier larger than the demo. Each copy has identifiers of its own and every reference of a
// copy names a record of that same copy, so that each copy's missions evaluate, draw and
// explain as the demo's do.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessel_core/demo.hpp"
#include "tessel_core/entity_lists.hpp"
#include "tessel_core/overloaded.hpp"
#include "tessel_core/sheet.hpp"
#include "tessel_storage/dossier.hpp"

namespace tessel_bench {

namespace ex = tessel_core::exercise;
namespace types = tessel_core::types;
using tessel_core::EntityId;
using tessel_core::bundle::DemoBundle;
using tessel_core::json::Value;

// Per copy: the demo's exercise run ten times, each run with a contract of its own, twenty
// events a run, and ten mission sheets on the copy's capabilities.
constexpr int kRunsPerUnit = 10;
constexpr int kEventsPerRun = 20;
constexpr int kSheetsPerUnit = 10;

// The identifiers of one copy: each identifier of the demo stands for one fresh identifier,
// the same wherever it is met.
class CopyIds {
 public:
  void remap(EntityId& id) {
    auto [it, added] = ids_.try_emplace(id);
    if (added) it->second = EntityId::generate();
    id = it->second;
  }
  void remap(std::optional<EntityId>& id) {
    if (id) remap(*id);
  }
  void remap(std::vector<EntityId>& ids) {
    for (auto& id : ids) remap(id);
  }

  // The same identifiers, except `fresh`, which stand for new ones.
  [[nodiscard]] CopyIds with_fresh(std::initializer_list<EntityId> fresh) const {
    CopyIds copy = *this;
    for (const auto& id : fresh) copy.ids_.erase(id);
    return copy;
  }

 private:
  std::unordered_map<EntityId, EntityId> ids_;
};

// Every identifier a record holds, its own and those it refers to, moved into the copy.
// The records of kinds that refer to nothing.
template <class Record>
void move_into_copy(Record& r, CopyIds& ids) {
  ids.remap(r.id);
}

inline void move_into_copy(tessel_core::expr::DependencyExpr& e, CopyIds& ids) {
  std::visit(tessel_core::Overloaded{
                 [&](tessel_core::expr::Leaf& leaf) { ids.remap(leaf.entity_id); },
                 [&](tessel_core::expr::KOfN& k) {
                   for (auto& child : k.of) move_into_copy(child, ids);
                 },
                 [&](auto& group) {
                   for (auto& child : group.children) move_into_copy(child, ids);
                 },
             },
             e.node);
}

inline void move_into_copy(types::Capability& c, CopyIds& ids) {
  ids.remap(c.id);
  ids.remap(c.validation_owner_role_id);
  move_into_copy(c.dependency, ids);
}

inline void move_into_copy(types::Role& r, CopyIds& ids) {
  ids.remap(r.id);
  ids.remap(r.required_access);
  ids.remap(r.identified_relay);
  ids.remap(r.observed_takeover);
}

inline void move_into_copy(types::Proof& p, CopyIds& ids) {
  ids.remap(p.id);
  ids.remap(p.subject_id);
  ids.remap(p.source_id);
  ids.remap(p.exercise_id);
  ids.remap(p.reviewer_role_id);
}

inline void move_into_copy(types::Link& l, CopyIds& ids) {
  ids.remap(l.id);
  ids.remap(l.src_id);
  ids.remap(l.dst_id);
}

// The parameters' hash covers the capability and the documents, so it is computed again.
inline void move_into_copy(ex::ExerciseContract& c, CopyIds& ids) {
  ids.remap(c.id);
  ids.remap(c.capability_id);
  ids.remap(c.allowed_documents);
  ids.remap(c.allowed_access);
  c.parameters_hash = c.compute_parameters_hash();
  if (c.authorization) {
    ids.remap(c.authorization->scope.capability_id);
    ids.remap(c.authorization->scope.source_ids);
    c.authorization->parameters_hash = c.parameters_hash;
  }
}

inline void move_into_copy(ex::ExerciseRun& r, CopyIds& ids) {
  ids.remap(r.id);
  ids.remap(r.contract_id);
  if (!r.outcome) return;
  ids.remap(r.outcome->exercise_id);
  for (auto& intervention : r.outcome->creator_interventions) ids.remap(intervention.by_role_id);
  for (auto& action : r.outcome->corrective_actions) ids.remap(action.id);
}

inline std::vector<ex::ExerciseEvent> events_for(const EntityId& run_id, std::int64_t start) {
  std::vector<ex::ExerciseEvent> events;
  for (int e = 0; e < kEventsPerRun; ++e) {
    Value payload;
    ex::EventLane lane = ex::EventLane::participant;
    if (e == 0) {
      lane = ex::EventLane::technical;
      payload = Value{{"message", "exercice démarré"}};
    } else if (e == kEventsPerRun - 1) {
      lane = ex::EventLane::verifier;
      payload = Value{{"note", "Reprise faite avec la fiche, sans aide du créateur."}, {"succeeded", true}};
    } else {
      payload = Value{{"kind", e % 3 == 0 ? "must_ask_creator" : "cannot_find_info"},
                      {"note", "Étape " + std::to_string(e) + " : l'emplacement du jeton n'est pas décrit."}};
    }
    events.push_back(
        ex::ExerciseEvent{EntityId::generate(), run_id, lane, start + e, tessel_core::json::CompactText(payload)});
  }
  return events;
}

// `scale` copies of the demo, one after the other in every list. Only the first run of a copy
// keeps the demo run's place (the proof and the role that name it name that one).
inline DemoBundle synthetic(int scale) {
  const DemoBundle demo = tessel_core::demo::demo_world();
  DemoBundle b;
  b.organization = demo.organization;
  for (int k = 0; k < scale; ++k) {
    CopyIds ids;
    tessel_core::bundle::for_each_entity_list([&](const auto& entry) {
      for (auto record : demo.*entry.list) {
        move_into_copy(record, ids);
        (b.*entry.list).push_back(std::move(record));
      }
    });
    for (auto link : demo.links) {
      move_into_copy(link, ids);
      b.links.push_back(std::move(link));
    }
    const ex::ExerciseContract& demo_contract = demo.contracts.at(0);
    const ex::ExerciseRun& demo_run = demo.runs.at(0);
    for (int r = 0; r < kRunsPerUnit; ++r) {
      CopyIds run_ids = r == 0 ? ids : ids.with_fresh({demo_contract.id, demo_run.id});
      ex::ExerciseContract contract = demo_contract;
      move_into_copy(contract, run_ids);
      ex::ExerciseRun run = demo_run;
      move_into_copy(run, run_ids);
      const std::int64_t start = 1'789'000'000 + k * 1000 + r * 50;
      run.started_at = start;
      run.ended_at = start + kEventsPerRun;
      for (auto& e : events_for(run.id, start)) b.events.push_back(std::move(e));
      b.contracts.push_back(std::move(contract));
      b.runs.push_back(std::move(run));
    }
  }
  b.rebuild_indexes();
  return b;
}

// `kSheetsPerUnit` sheets per copy, on the copy's capabilities in turn, versions counting up.
inline std::vector<tessel_core::sheet::MissionSheet> synthetic_sheets(const DemoBundle& b, int scale) {
  std::vector<tessel_core::sheet::MissionSheet> sheets;
  const std::size_t per_copy = b.capabilities.size() / static_cast<std::size_t>(scale);
  for (std::size_t k = 0; k < static_cast<std::size_t>(scale); ++k) {
    for (std::size_t s = 0; s < kSheetsPerUnit; ++s) {
      const auto& capability = b.capabilities[k * per_copy + s % per_copy];
      tessel_core::sheet::MissionSheet sheet;
      sheet.id = EntityId::generate();
      sheet.organization_id = b.organization.id;
      sheet.capability_id = capability.id;
      sheet.version = static_cast<std::uint32_t>(s / per_copy + 1);
      sheet.title = capability.name;
      sheet.markdown = std::string(1500, 'm');
      sheet.content_hash = tessel_core::ids::sha256_bytes(sheet.markdown);
      sheets.push_back(std::move(sheet));
    }
  }
  return sheets;
}

// Writes the synthetic snapshot and its mission sheets into the dossier.
inline bool fill_dossier(tessel_storage::Dossier& dossier, const DemoBundle& b, int scale) {
  if (!dossier.persist_bundle(b)) return false;
  for (const auto& sheet : synthetic_sheets(b, scale)) {
    if (!dossier.save_mission_sheet(sheet)) return false;
  }
  return true;
}

}  // namespace tessel_bench
