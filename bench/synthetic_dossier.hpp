#pragma once

// A synthetic dossier of `scale` copies of the demo, shared by the benchmarks that need a
// dossier larger than the demo.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessel_core/demo.hpp"
#include "tessel_storage/dossier.hpp"

namespace tessel_bench {

namespace ex = tessel_core::exercise;
using tessel_core::EntityId;
using tessel_core::bundle::DemoBundle;
using tessel_core::json::Value;

constexpr int kRunsPerUnit = 10;
constexpr int kEventsPerRun = 20;
constexpr int kSheetsPerUnit = 10;

template <class T>
inline void copy_with_fresh_ids(const std::vector<T>& from, std::vector<T>& to) {
  for (T item : from) {
    item.id = EntityId::generate();
    to.push_back(std::move(item));
  }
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

// `scale` copies of the demo's entities, links and exercise, with ten runs of twenty events and
// ten mission sheets per copy.
inline DemoBundle synthetic(int scale) {
  const DemoBundle demo = tessel_core::demo::demo_world();
  DemoBundle b;
  b.organization = demo.organization;
  for (int k = 0; k < scale; ++k) {
    copy_with_fresh_ids(demo.capabilities, b.capabilities);
    copy_with_fresh_ids(demo.roles, b.roles);
    copy_with_fresh_ids(demo.know_hows, b.know_hows);
    copy_with_fresh_ids(demo.digital_assets, b.digital_assets);
    copy_with_fresh_ids(demo.technical_dependencies, b.technical_dependencies);
    copy_with_fresh_ids(demo.documents, b.documents);
    copy_with_fresh_ids(demo.sources, b.sources);
    copy_with_fresh_ids(demo.proofs, b.proofs);
    for (auto link : demo.links) {
      link.id = EntityId::generate();
      link.src_id = EntityId::generate();  // keeps (source, target, relation) unique
      b.links.push_back(std::move(link));
    }
    for (int r = 0; r < kRunsPerUnit; ++r) {
      ex::ExerciseContract contract = demo.contracts.at(0);
      contract.id = EntityId::generate();
      ex::ExerciseRun run = demo.runs.at(0);
      run.id = EntityId::generate();
      run.contract_id = contract.id;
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

// Writes the synthetic snapshot and `kSheetsPerUnit * scale` mission sheets into the dossier.
inline bool fill_dossier(tessel_storage::Dossier& dossier, const DemoBundle& b, int scale) {
  if (!dossier.persist_bundle(b)) return false;
  const int sheets = kSheetsPerUnit * scale;
  for (int s = 0; s < sheets; ++s) {
    const auto& capability = b.capabilities[static_cast<std::size_t>(s) % b.capabilities.size()];
    tessel_core::sheet::MissionSheet sheet;
    sheet.id = EntityId::generate();
    sheet.organization_id = b.organization.id;
    sheet.capability_id = capability.id;
    sheet.version = static_cast<std::uint32_t>(s / b.capabilities.size() + 1);
    sheet.title = capability.name;
    sheet.markdown = std::string(1500, 'm');
    sheet.content_hash = tessel_core::ids::sha256_bytes(sheet.markdown);
    if (!dossier.save_mission_sheet(sheet)) return false;
  }
  return true;
}

}  // namespace tessel_bench
