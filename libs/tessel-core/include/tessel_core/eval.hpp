#pragma once

// Evaluation of a capability under a scenario: outcome, explaining path, false alternatives,
// unknown leaves and the exploration limit.

#include <algorithm>
#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tessel_core/error.hpp"
#include "tessel_core/expr.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json_types.hpp"
#include "tessel_core/types.hpp"

namespace tessel_core::types {

// The seven named scenarios, in this order. No JSON form: read from the command's text only.
enum class ScenarioKind {
  current,
  missing_role,
  lost_machine,
  vendor_down,
  missing_document,
  replace_ai,
  projected_after_correction,
};

// The command spellings: hyphens or underscores, exact case, and "projected" for the last
// kind. Anything else is Msg "scénario inconnu : {text}".
[[nodiscard]] std::expected<ScenarioKind, CoreError> parse_scenario_kind_cli(std::string_view text);

// One named scenario and the entities it makes unavailable. No JSON form.
struct Scenario {
  std::string id;  // the kind's fixed ULID text
  std::vector<EntityId> removed;
  ScenarioKind kind = ScenarioKind::current;
  friend bool operator==(const Scenario&, const Scenario&) = default;
};

}  // namespace tessel_core::types

namespace tessel_core::eval {

// Declaration order is fixed; `And` ranks them blocked > indeterminate > degraded > maintained.
enum class CapabilityOutcome { maintained, degraded, blocked, indeterminate };

// Display names by identifier. Hashed: an evaluation looks up every leaf it meets, and a tree
// walk through a large ordered map costs a cache miss per level. Unordered: whoever writes one
// out sorts the keys first (`sorted_entries`).
using Names = std::unordered_map<EntityId, std::string>;

// The known state of every entity that carries one. Hashed and unordered, like `Names`.
struct World {
  std::unordered_map<EntityId, types::Availability> status;
  friend bool operator==(const World&, const World&) = default;
};

// One sentence of an explaining path.
struct PathStep {
  EntityId entity_id;
  std::string name;
  CapabilityOutcome outcome = CapabilityOutcome::maintained;
  std::string note;
  friend bool operator==(const PathStep&, const PathStep&) = default;
};

// An `Or` whose branches all require the same entity.
struct FalseAlternative {
  std::string or_node_path;
  EntityId shared_leaf;
  std::string message;
  friend bool operator==(const FalseAlternative&, const FalseAlternative&) = default;
};

struct Evaluation {
  EntityId capability_id;
  std::string scenario_id;
  CapabilityOutcome outcome = CapabilityOutcome::maintained;
  std::vector<PathStep> explaining_path;
  std::vector<FalseAlternative> false_alternatives;
  std::vector<EntityId> unknown_leaves;  // ascending, each once
  bool exploration_limit_hit = false;
  friend bool operator==(const Evaluation&, const Evaluation&) = default;
};

// What `evaluate` takes. The referenced values are only read and must outlive the call.
struct EvalInput {
  EntityId capability_id;  // moved into the result
  types::Scenario scenario;
  const expr::DependencyExpr& expr;  // before role expansion
  const World& world;
  const Names& names;
  const expr::RoleAccess& role_access;
};

// The entries of a map by identifier, in ascending identifier order: the order every JSON form of
// `World` and `Names` is written in.
template <class Map>
[[nodiscard]] std::vector<const typename Map::value_type*> sorted_entries(const Map& map) {
  std::vector<const typename Map::value_type*> out;
  out.reserve(map.size());
  for (const auto& entry : map) out.push_back(&entry);
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return out;
}

// The whole evaluation of one capability under one scenario. Cannot fail.
[[nodiscard]] Evaluation evaluate(EvalInput input);

}  // namespace tessel_core::eval

// The JSON words of the enumerations, in declaration order.
template <>
struct tessel_core::json::EnumTraits<tessel_core::eval::CapabilityOutcome> {
  static constexpr std::array<std::string_view, 4> names{"maintained", "degraded", "blocked", "indeterminate"};
};

// The JSON forms of the world (written only) and of an evaluation, compiled once in eval_json.cpp.
TESSEL_JSON_FORM(tessel_core::eval::World);
TESSEL_JSON_FORM(tessel_core::eval::Evaluation);
