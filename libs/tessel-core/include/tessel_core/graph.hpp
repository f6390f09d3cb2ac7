#pragma once

// The dependency graph of one capability, level by level, for the page to lay out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessel_core/bundle.hpp"
#include "tessel_core/expr.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json_types.hpp"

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

// The JSON form of a graph, compiled once in graph_json.cpp.
TESSEL_JSON_FORM(tessel_core::graph::CapabilityGraph);
