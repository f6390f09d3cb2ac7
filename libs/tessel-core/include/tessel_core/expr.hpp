#pragma once

// Dependency expressions: what a capability requires, as a tree over entity identifiers.

#include <cstdint>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "tessel_core/ids.hpp"
#include "tessel_core/json_types.hpp"

namespace tessel_core::expr {

struct DependencyExpr;

// One entity. `required` false: losing it only degrades the capability.
struct Leaf {
  EntityId entity_id;
  bool required = true;
  friend bool operator==(const Leaf&, const Leaf&) = default;
};

// Every child is needed.
struct And {
  std::vector<DependencyExpr> children;
  friend bool operator==(const And&, const And&) = default;
};

// One child suffices.
struct Or {
  std::vector<DependencyExpr> children;
  friend bool operator==(const Or&, const Or&) = default;
};

// `k` of the children suffice.
struct KOfN {
  std::uint32_t k = 0;
  std::vector<DependencyExpr> of;
  friend bool operator==(const KOfN&, const KOfN&) = default;
};

// From a role's identifier to the entities that the role requires, in list order.
using RoleAccess = std::map<EntityId, std::vector<EntityId>>;

// Owns its whole tree; the order of children is significant and kept by every operation.
struct DependencyExpr {
  using Node = std::variant<Leaf, And, Or, KOfN>;
  Node node;

  DependencyExpr() = default;
  DependencyExpr(Leaf v) : node(std::move(v)) {}  // NOLINT: implicit on purpose
  DependencyExpr(And v) : node(std::move(v)) {}   // NOLINT
  DependencyExpr(Or v) : node(std::move(v)) {}    // NOLINT
  DependencyExpr(KOfN v) : node(std::move(v)) {}  // NOLINT

  [[nodiscard]] static DependencyExpr leaf(EntityId id, bool required) { return Leaf{std::move(id), required}; }

  // A role leaf becomes And[role, access 1, ..., access n] with the leaf's flag; one level only.
  [[nodiscard]] DependencyExpr expand_roles(const RoleAccess& role_access) const;
  // Canonical shape: nested And/Or of the same kind spliced, single-child And/Or replaced by
  // the child, KOfN rewritten to Or or And unless 2 <= k < n.
  [[nodiscard]] DependencyExpr normalize() const;
  // Identifiers of the required leaves, ascending byte order, each once.
  [[nodiscard]] std::vector<EntityId> required_leaves() const;

  friend bool operator==(const DependencyExpr&, const DependencyExpr&) = default;
};

// Appends the identifiers of required leaves in depth-first order, unsorted, duplicates kept.
void collect_required(const DependencyExpr& e, std::vector<EntityId>& out);

}  // namespace tessel_core::expr

// The JSON form of an expression, compiled once in expr_json.cpp.
TESSEL_JSON_FORM(tessel_core::expr::DependencyExpr);
