#pragma once

// The in-memory snapshot of one organisation's dossier, with the indexes derived from it and
// the seven scenarios built on it.

#include <optional>
#include <string>
#include <vector>

#include "tessel_core/eval.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/expr.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json_types.hpp"
#include "tessel_core/types.hpp"

namespace tessel_core::bundle {

// A plain value owned by its caller. The list orders are the producer's and they matter:
// lookups take the first match in list order, the indexes let later entries win.
//
// `world`, `names` and `role_access` are derived from the lists only; whoever builds a snapshot
// or changes its lists calls rebuild_indexes() before using it.
struct DemoBundle {
  types::Organization organization;
  std::vector<types::Capability> capabilities;
  std::vector<types::Role> roles;
  std::vector<types::KnowHow> know_hows;
  std::vector<types::DigitalAsset> digital_assets;
  std::vector<types::TechnicalDependency> technical_dependencies;
  std::vector<types::Document> documents;
  std::vector<types::Source> sources;
  std::vector<types::Proof> proofs;
  std::vector<types::Link> links;
  eval::World world;             // derived: availability of every entity that has one
  eval::Names names;             // derived: display name of every entity and of the organisation
  expr::RoleAccess role_access;  // derived: each role's required_access, in the role's order
  std::vector<exercise::ExerciseRun> runs;
  std::vector<exercise::ExerciseContract> contracts;
  std::vector<exercise::ExerciseEvent> events;

  // Rebuilds names, role_access and world from the lists; the last write wins.
  void rebuild_indexes();
  // Rebuilds world alone.
  void rebuild_world();

  // The kind of the first list holding the identifier (capabilities, roles, know-hows, digital
  // assets, technical dependencies, documents, sources, proofs); unknown otherwise. The
  // organisation is not searched.
  [[nodiscard]] types::EntityKind kind_of(const EntityId& id) const;
  // The display name from `names`, or the identifier's own text.
  [[nodiscard]] std::string name_of(const EntityId& id) const;

  // The first role whose lower-cased name contains "créateur" or whose name begins with "Oriel";
  // null when there is none. Points into `roles`.
  [[nodiscard]] const types::Role* creator_role() const;
  // The first technical dependency whose lower-cased name contains "machine".
  [[nodiscard]] std::optional<EntityId> machine_id() const;
  // The first technical dependency whose lower-cased name contains "github".
  [[nodiscard]] std::optional<EntityId> github_id() const;

  // The scenario of a kind: its fixed identifier and the entities it removes, built afresh.
  [[nodiscard]] types::Scenario scenario(types::ScenarioKind kind) const;

  // Evaluates the first capability with this identifier; none when no capability has it.
  [[nodiscard]] std::optional<eval::Evaluation> evaluate_id(const EntityId& capability_id,
                                                            types::ScenarioKind kind) const;
  // Evaluates any capability record against this snapshot.
  [[nodiscard]] eval::Evaluation evaluate_kind(const types::Capability& capability, types::ScenarioKind kind) const;

  // The snapshot's JSON: sixteen keys in declaration order, the maps in ascending identifier order.
  [[nodiscard]] std::string serialize() const;
};

}  // namespace tessel_core::bundle

// The snapshot's JSON form, compiled once in bundle_json.cpp. Written only: it has no reader.
TESSEL_JSON_FORM(tessel_core::bundle::DemoBundle);
