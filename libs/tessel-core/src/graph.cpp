#include "tessel_core/graph.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/types.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace tessel_core::graph {

namespace {

// Higher wins. Not the declaration order: a review ranks below an observation and a test.
int proof_rank(types::ProofStatus s) {
  switch (s) {
    case types::ProofStatus::tested:
      return 4;
    case types::ProofStatus::observed:
      return 3;
    case types::ProofStatus::reviewed:
      return 2;
    case types::ProofStatus::declared:
      return 1;
  }
  return 0;
}

std::optional<std::string> best_proof_status(const bundle::DemoBundle& snapshot, std::string_view entity_id) {
  std::optional<types::ProofStatus> best;
  for (const auto& proof : snapshot.proofs) {
    if (proof.subject_id.view() != entity_id) continue;
    if (!best || proof_rank(proof.status) > proof_rank(*best)) best = proof.status;
  }
  if (!best) return std::nullopt;
  return std::string(json::enum_word(*best));
}

// Nothing deeper than this is drawn by the walk.
constexpr std::uint32_t kMaxWalkDepth = 8;

// The working state of one graph; dropped when the call returns.
class Builder {
 public:
  // `limit` is a count of nodes, at least 1. The snapshot must outlive the builder.
  Builder(const bundle::DemoBundle& snapshot, std::size_t limit);

  // True when the id is now a node (already there or just added); false when the limit refused it.
  bool add_node(std::string id, std::optional<std::string> entity_id, std::string kind, std::string name,
                std::optional<bool> required, std::uint32_t depth, std::optional<std::string> op);

  // Adds one node of a normalised expression and, recursively, its children.
  void walk(const std::string& parent, const expr::DependencyExpr& node, std::uint32_t depth);

  // Adds each drawn role's required accesses, with "requires_access" edges.
  void role_pass();

  [[nodiscard]] CapabilityGraph finish(std::string capability_id) &&;

 private:
  // Adds the edge unless an identical one exists.
  void add_edge(std::string from, std::string to, std::string rel);

  bool has_node(std::string_view id) const { return index_.contains(id); }
  bool full() const { return nodes_.size() >= limit_; }

  // Adds an entity node, computing its kind and name only when it is new.
  bool add_entity(const EntityId& id, bool in_walk, bool required, std::uint32_t depth);

  const bundle::DemoBundle* snapshot_;
  std::vector<GraphNode> nodes_;
  std::vector<GraphEdge> edges_;
  std::map<std::string, std::size_t, std::less<>> index_;  // node id -> position in nodes_
  std::set<std::tuple<std::string, std::string, std::string>, std::less<>> edge_set_;
  std::size_t limit_;
  std::uint32_t op_counter_ = 0;
};

}  // namespace

Builder::Builder(const bundle::DemoBundle& snapshot, std::size_t limit)
    : snapshot_(&snapshot), limit_(std::max<std::size_t>(limit, 1)) {}

bool Builder::add_node(std::string id, std::optional<std::string> entity_id, std::string kind, std::string name,
                       std::optional<bool> required, std::uint32_t depth, std::optional<std::string> op) {
  // Presence is tested before the limit: an existing node is never refused.
  if (index_.contains(id)) return true;
  if (full()) return false;
  index_.emplace(id, nodes_.size());
  std::optional<std::string> proof_status;
  if (entity_id) proof_status = best_proof_status(*snapshot_, *entity_id);
  nodes_.push_back(GraphNode{
      .id = std::move(id),
      .entity_id = std::move(entity_id),
      .kind = std::move(kind),
      .name = std::move(name),
      .required = required,
      .depth = depth,
      .op = std::move(op),
      .proof_status = std::move(proof_status),
  });
  return true;
}

void Builder::add_edge(std::string from, std::string to, std::string rel) {
  auto key = std::make_tuple(std::move(from), std::move(to), std::move(rel));
  if (edge_set_.contains(key)) return;
  edge_set_.insert(key);
  edges_.push_back(GraphEdge{
      .from = std::move(std::get<0>(key)), .to = std::move(std::get<1>(key)), .rel = std::move(std::get<2>(key))});
}

bool Builder::add_entity(const EntityId& id, bool in_walk, bool required, std::uint32_t depth) {
  // Kind and name cost a scan of the snapshot; skip them for nodes that will not be added.
  if (has_node(id.view())) return true;
  if (full()) return false;
  const types::EntityKind kind = snapshot_->kind_of(id);
  std::string_view word = types::kind_word(kind);
  // An access that names no entity is drawn as a technical dependency; a bare leaf as unknown.
  if (!in_walk && kind == types::EntityKind::unknown) word = "technical_dependency";
  return add_node(id.str(), id.str(), std::string(word), snapshot_->name_of(id), required, depth, std::nullopt);
}

void Builder::walk(const std::string& parent, const expr::DependencyExpr& node, std::uint32_t depth) {
  if (depth > kMaxWalkDepth || full()) return;
  std::visit(
      [&](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, expr::Leaf>) {
          if (add_entity(n.entity_id, true, n.required, depth)) add_edge(parent, n.entity_id.str(), "depends_on");
        } else {
          ++op_counter_;
          std::string_view word;
          std::string_view kind;
          std::string name;
          const std::vector<expr::DependencyExpr>* children = nullptr;
          if constexpr (std::is_same_v<N, expr::And>) {
            word = "and";
            kind = "and";
            name = "ET";
            children = &n.children;
          } else if constexpr (std::is_same_v<N, expr::Or>) {
            word = "or";
            kind = "or";
            name = "OU";
            children = &n.children;
          } else {
            word = "kofn";
            kind = "k_of_n";
            name = fmt::format("{} parmi {}", n.k, n.of.size());
            children = &n.of;
          }
          std::string id = fmt::format("op-{}-{}", word, op_counter_);
          if (!add_node(id, std::nullopt, std::string(kind), std::move(name), std::nullopt, depth, std::string(word))) {
            return;
          }
          add_edge(parent, id, std::string(kind));
          for (const auto& child : *children) walk(id, child, depth + 1);
        }
      },
      node.node);
}

void Builder::role_pass() {
  // Roles are visited once, in list order; a role that became a node earlier in this pass is
  // expanded too when its turn comes.
  for (const auto& role : snapshot_->roles) {
    auto it = index_.find(role.id.view());
    if (it == index_.end()) continue;
    const std::uint32_t depth = nodes_[it->second].depth + 1;
    for (const auto& access : role.required_access) {
      if (full()) return;  // no node is ever removed: later roles add nothing either
      add_entity(access, false, true, depth);
      add_edge(role.id.str(), access.str(), "requires_access");
    }
  }
}

CapabilityGraph Builder::finish(std::string capability_id) && {
  return CapabilityGraph{
      .capability_id = std::move(capability_id), .nodes = std::move(nodes_), .edges = std::move(edges_)};
}

std::optional<CapabilityGraph> graph_for_capability(const bundle::DemoBundle& snapshot, const EntityId& capability_id,
                                                    std::uint32_t node_limit) {
  const auto it =
      std::ranges::find_if(snapshot.capabilities, [&](const types::Capability& c) { return c.id == capability_id; });
  if (it == snapshot.capabilities.end()) return std::nullopt;
  const types::Capability& capability = *it;

  Builder builder(snapshot, node_limit == 0 ? 1 : node_limit);
  const std::string root = capability.id.str();
  builder.add_node(root, root, "capability", capability.name, std::nullopt, 0, std::nullopt);

  // Drawn on a copy: the stored expression is never changed.
  const expr::DependencyExpr drawn = capability.dependency.expand_roles(snapshot.role_access).normalize();
  builder.walk(root, drawn, 1);
  builder.role_pass();
  return std::move(builder).finish(root);
}

}  // namespace tessel_core::graph
