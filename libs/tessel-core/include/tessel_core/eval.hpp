#pragma once

// Evaluation of a capability under a scenario: outcome, explaining path, false alternatives,
// unknown leaves and the exploration limit.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <forward_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tessel_core/error.hpp"
#include "tessel_core/expr.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json.hpp"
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

// Nodes deeper than this are not examined; depth 0 is the root.
inline constexpr std::uint32_t kMaxDepth = 32;

// An evaluated node: its outcome and the path that explains it.
using Evaluated = std::pair<CapabilityOutcome, std::vector<PathStep>>;

// The working state of one evaluation, shared by the recursive calls.
//
// The working availability map is the world seen through the scenario: removed identifiers
// read as unavailable, absent ones as unknown. The world is not copied, so the context refers
// to the world, the removed list and the names it was made from; they must outlive it.
class EvalContext {
 public:
  EvalContext(const World& world, std::span<const EntityId> removed, const Names& names);

  // The state of an identifier in the working map; unknown when it has no entry.
  [[nodiscard]] types::Availability availability(const EntityId& id) const;
  [[nodiscard]] const Names& names() const { return *names_; }

  // The leaves met in an unknown state so far, ascending, each once.
  [[nodiscard]] std::vector<EntityId> unknown_leaves() const;
  [[nodiscard]] bool exploration_limit_hit() const { return limit_hit_; }
  [[nodiscard]] std::vector<FalseAlternative>& false_alternatives() { return false_alternatives_; }

 private:
  friend struct Walker;
  friend class View;
  friend Evaluation evaluate(EvalInput input);
  friend void detect_false_alts(const expr::DependencyExpr&, std::string_view, const Names&,
                                std::vector<FalseAlternative>&);

  // One distinct identifier of the evaluation; its state and name are looked up once.
  struct Entry {
    const EntityId* id;  // borrowed, or in owned_ids_
    types::Availability state = types::Availability::unknown;
    const std::string* name = nullptr;                // null: the identifier's own text
    const std::vector<EntityId>* accesses = nullptr;  // a role's non-empty accesses
    bool state_known = false;
    bool name_known = false;
    bool accesses_known = false;
    bool unknown = false;  // recorded as an unknown leaf
  };
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t index = 0;  // entry + 1; 0 = free
  };
  // A path step kept by reference until the path is read out.
  struct LazyStep {
    std::uint32_t entry;
    CapabilityOutcome outcome;
    std::uint8_t note;
  };
  struct ChildMark {
    std::size_t start;
    CapabilityOutcome outcome;
  };

  bool removed(const EntityId& id) const;
  std::uint32_t intern(const EntityId& id);
  Entry& resolved(std::uint32_t index);
  std::string_view display_name(std::uint32_t index);
  PathStep materialize(const LazyStep& s);

  const World* world_;
  const Names* names_;
  std::vector<const EntityId*> removed_;  // sorted
  bool limit_hit_ = false;
  std::vector<FalseAlternative> false_alternatives_;

  // Identifiers are copied into owned_ids_ unless the caller guarantees that the trees and role
  // accesses they come from outlive the context (evaluate does): one allocation less per id.
  bool borrow_ids_ = false;
  std::forward_list<EntityId> owned_ids_;  // stable addresses, nothing allocated while empty
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // open addressing over entries_
  std::vector<LazyStep> steps_;
  std::vector<ChildMark> marks_;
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

// Outcome and path of one node at the given depth; records unknown leaves and the limit flag.
[[nodiscard]] Evaluated eval_expr(const expr::DependencyExpr& node, std::uint32_t depth, EvalContext& ctx);

// Outcome and path of an `Or` from its evaluated children, in order.
[[nodiscard]] Evaluated combine_or(std::vector<Evaluated> children);

// Appends the false alternatives found at and under the node, in pre-order of the `Or` nodes.
void detect_false_alts(const expr::DependencyExpr& node, std::string_view path, const Names& names,
                       std::vector<FalseAlternative>& out);

[[nodiscard]] PathStep step(const EntityId& entity_id, CapabilityOutcome outcome, std::string_view name,
                            std::string_view note);

}  // namespace tessel_core::eval

template <>
struct tessel_core::json::EnumTraits<tessel_core::eval::CapabilityOutcome> {
  static constexpr std::array<std::string_view, 4> names{"maintained", "degraded", "blocked", "indeterminate"};
};

// {"status":{id: availability, ...}} in ascending identifier order. Written only.
template <>
struct tessel_core::json::Json<tessel_core::eval::World> {
  static OrderedValue write(const eval::World& world);
  static void stream(Writer& w, const eval::World& world);
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::eval::PathStep> {
  using T = eval::PathStep;
  static constexpr std::string_view name = "PathStep";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::entity_id>("entity_id"), field<&T::name>("name"),
                                        field<&T::outcome>("outcome"), field<&T::note>("note")};
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::eval::FalseAlternative> {
  using T = eval::FalseAlternative;
  static constexpr std::string_view name = "FalseAlternative";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::or_node_path>("or_node_path"), field<&T::shared_leaf>("shared_leaf"),
                                        field<&T::message>("message")};
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::eval::Evaluation> {
  using T = eval::Evaluation;
  static constexpr std::string_view name = "Evaluation";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::capability_id>("capability_id"),
        field<&T::scenario_id>("scenario_id"),
        field<&T::outcome>("outcome"),
        field<&T::explaining_path>("explaining_path"),
        field<&T::false_alternatives>("false_alternatives"),
        field<&T::unknown_leaves>("unknown_leaves"),
        field<&T::exploration_limit_hit>("exploration_limit_hit"),
    };
    return f;
  }
};
