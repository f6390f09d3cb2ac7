/*
 * Rewrites dependency expressions, which are trees of leaves combined by And, Or and KOfN nodes,
 * and gathers the ids they require. The rewrites are const and recursive: a vector helper maps
 * each child back through the same method, and the parent is built anew around the results, so the
 * source tree stays as it was. Role expansion can leave an And directly inside another And, so a
 * caller that wants a flat tree normalises after expanding, not before.
 */
#include "tessel_core/expr.hpp"
#include "tessel_core/overloaded.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <utility>

namespace tessel_core::expr {

namespace {

std::vector<DependencyExpr> expand_all(const std::vector<DependencyExpr>& children, const RoleAccess& role_access) {
  std::vector<DependencyExpr> out;
  out.reserve(children.size());
  for (const auto& child : children) out.push_back(child.expand_roles(role_access));
  return out;
}

std::vector<DependencyExpr> normalize_all(const std::vector<DependencyExpr>& children) {
  std::vector<DependencyExpr> out;
  out.reserve(children.size());
  for (const auto& child : children) out.push_back(child.normalize());
  return out;
}

// Builds an And (or an Or) from children that are already normalised: only children of the
// same kind are spliced, and a single remaining child stands for the node. The children are
// never normalised twice, so nested KOfN rewrites stay linear.
template <class Node>
DependencyExpr splice(std::vector<DependencyExpr> normalized) {
  // One level of splicing is enough: a normalised And has no And directly below it, and likewise
  // for Or. And{And{a, b}, c} becomes And{a, b, c}, while an Or child is kept whole.
  std::vector<DependencyExpr> collected;
  collected.reserve(normalized.size());
  for (auto& n : normalized) {
    if (auto* same = std::get_if<Node>(&n.node)) {
      for (auto& grandchild : same->children) collected.push_back(std::move(grandchild));
    } else {
      collected.push_back(std::move(n));
    }
  }
  // An empty list does not collapse; it yields a node with no children.
  if (collected.size() == 1) return std::move(collected.front());
  return Node{std::move(collected)};
}

}  // namespace

DependencyExpr DependencyExpr::expand_roles(const RoleAccess& role_access) const {
  return std::visit(Overloaded{
                        [&](const Leaf& leaf) -> DependencyExpr {
                          auto it = role_access.find(leaf.entity_id);
                          // A role listed with no accesses stays a plain leaf, just like an id
                          // that is not in the map.
                          if (it == role_access.end() || it->second.empty()) return leaf;
                          // The leaf itself comes first and its accesses inherit its required
                          // flag: r with accesses a and b becomes And{r, a, b}.
                          And expanded;
                          expanded.children.reserve(it->second.size() + 1);
                          expanded.children.emplace_back(leaf);
                          // Access leaves are not looked up again: one level of expansion only.
                          for (const auto& access : it->second)
                            expanded.children.emplace_back(Leaf{access, leaf.required});
                          return expanded;
                        },
                        [&](const And& n) -> DependencyExpr { return And{expand_all(n.children, role_access)}; },
                        [&](const Or& n) -> DependencyExpr { return Or{expand_all(n.children, role_access)}; },
                        [&](const KOfN& n) -> DependencyExpr { return KOfN{n.k, expand_all(n.of, role_access)}; },
                    },
                    node);
}

DependencyExpr DependencyExpr::normalize() const {
  return std::visit(Overloaded{
                        [](const Leaf& leaf) -> DependencyExpr { return leaf; },
                        [](const And& n) -> DependencyExpr { return splice<And>(normalize_all(n.children)); },
                        [](const Or& n) -> DependencyExpr { return splice<Or>(normalize_all(n.children)); },
                        [](const KOfN& n) -> DependencyExpr {
                          std::vector<DependencyExpr> children = normalize_all(n.of);
                          // k = 0 means the same as 1; k beyond the children means all of them.
                          if (n.k <= 1) return splice<Or>(std::move(children));
                          // Only 1 < k < size survives as KOfN. With three children, k = 2 is
                          // kept, k = 1 becomes Or and k = 3 becomes And. The size counts direct
                          // children, and nested KOfN nodes are not merged.
                          if (n.k < children.size()) return KOfN{n.k, std::move(children)};
                          return splice<And>(std::move(children));
                        },
                    },
                    node);
}

// Appends in depth-first order without clearing out, duplicates included. A required leaf counts
// even under an Or or KOfN, where it is just one alternative.
void collect_required(const DependencyExpr& e, std::vector<EntityId>& out) {
  std::visit(Overloaded{
                 [&](const Leaf& leaf) {
                   if (leaf.required) out.push_back(leaf.entity_id);
                 },
                 [&](const And& n) {
                   for (const auto& c : n.children) collect_required(c, out);
                 },
                 [&](const Or& n) {
                   for (const auto& c : n.children) collect_required(c, out);
                 },
                 [&](const KOfN& n) {
                   for (const auto& c : n.of) collect_required(c, out);
                 },
             },
             e.node);
}

std::vector<EntityId> DependencyExpr::required_leaves() const {
  std::vector<EntityId> out;
  collect_required(*this, out);
  // std::unique drops only adjacent equals, so sorting must come first: b, a, b gives a, b. The
  // result is in id order, not tree order.
  std::stable_sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace tessel_core::expr
