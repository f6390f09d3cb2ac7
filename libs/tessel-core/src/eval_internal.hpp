#pragma once

// The evaluator's working parts: its context, the walk over one node and the rules that
// `evaluate` puts together. Only the evaluator and its tests see them.

#include <cstdint>
#include <forward_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessel_core/eval.hpp"

namespace tessel_core::eval {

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

  // The leaves met in an unknown state so far, ascending, each once.
  [[nodiscard]] std::vector<EntityId> unknown_leaves() const;
  [[nodiscard]] bool exploration_limit_hit() const { return limit_hit_; }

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
  // The state of an identifier in the working map; unknown when it has no entry.
  types::Availability availability(const EntityId& id) const;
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
