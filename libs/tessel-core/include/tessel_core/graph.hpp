#pragma once

// The dependency graph of one capability, level by level, for the page to lay out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel_core/bundle.hpp"
#include "tessel_core/expr.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json.hpp"

namespace tessel_core::graph {

struct GraphNode {
  std::string id;                        // the entity's identifier, or "op-{and|or|kofn}-{n}" for an operator
  std::optional<std::string> entity_id;  // equal to id for an entity node
  std::string kind;                      // an entity kind word, or "and", "or", "k_of_n"
  std::string name;
  std::optional<bool> required;  // absent for the root and for operators
  std::uint32_t depth = 0;
  std::optional<std::string> op;            // "and", "or", "kofn" for an operator
  std::optional<std::string> proof_status;  // best proof status word about the entity
  friend bool operator==(const GraphNode&, const GraphNode&) = default;
};

struct GraphEdge {
  std::string from;
  std::string to;
  std::string rel;  // "depends_on", "and", "or", "k_of_n" or "requires_access"
  friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

// Nodes and edges in the order they were added; the root comes first.
struct CapabilityGraph {
  std::string capability_id;
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
  friend bool operator==(const CapabilityGraph&, const CapabilityGraph&) = default;
};

// Absent when no capability of the snapshot has this identifier. A limit of 0 is taken as 1.
[[nodiscard]] std::optional<CapabilityGraph> graph_for_capability(const bundle::DemoBundle& snapshot,
                                                                  const EntityId& capability_id,
                                                                  std::uint32_t node_limit);

}  // namespace tessel_core::graph

template <>
struct tessel_core::json::RecordTraits<tessel_core::graph::GraphNode> {
  using T = graph::GraphNode;
  static constexpr std::string_view name = "GraphNode";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),     field<&T::entity_id>("entity_id"),       field<&T::kind>("kind"),
        field<&T::name>("name"), field<&T::required>("required"),         field<&T::depth>("depth"),
        field<&T::op>("op"),     field<&T::proof_status>("proof_status"),
    };
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::graph::GraphEdge> {
  using T = graph::GraphEdge;
  static constexpr std::string_view name = "GraphEdge";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::from>("from"), field<&T::to>("to"), field<&T::rel>("rel")};
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::graph::CapabilityGraph> {
  using T = graph::CapabilityGraph;
  static constexpr std::string_view name = "CapabilityGraph";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::capability_id>("capability_id"), field<&T::nodes>("nodes"),
                                        field<&T::edges>("edges")};
    return f;
  }
};
