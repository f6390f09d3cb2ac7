// The JSON form of capability graphs, compiled here once.
#include <span>
#include <string_view>

#include "tessel_core/graph.hpp"
#include "tessel_core/json.hpp"

template <>
struct tessel_core::json::RecordTraits<tessel_core::graph::GraphNode> {
  using T = graph::GraphNode;
  static constexpr std::string_view name = "GraphNode";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // Operator nodes carry op but no entity_id, required flag or proof_status; entity nodes have
    // an entity_id and no op. The root capability is an entity node without a required flag.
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
    // Both from and to hold node ids, so they refer to the "id" field of GraphNode, which for
    // operators is a generated one such as "op-and-1".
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
    // Nodes come in the order they were added, with the root capability first.
    static constexpr FieldDef<T> f[] = {field<&T::capability_id>("capability_id"), field<&T::nodes>("nodes"),
                                        field<&T::edges>("edges")};
    return f;
  }
};

namespace tessel_core::json {

// Placed after the three specialisations because each must be declared before any use that would
// instantiate it.
TESSEL_JSON_RECORD(tessel_core::graph::CapabilityGraph)

}  // namespace tessel_core::json
