// The JSON form of evaluations and of the world, compiled here once.
#include <span>
#include <string_view>

#include "tessel_core/eval.hpp"
#include "tessel_core/json.hpp"

// Gives each evaluation record a table that pairs its JSON keys with its members, the outer record
// being the evaluation, whose path and false alternatives are lists of the two smaller records.
// The tables stand before the macro at the end, because a template specialisation must be declared
// before the first use that would instantiate it. The world has no table: it is streamed by hand
// as one object that holds the status map.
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

namespace tessel_core::json {

void Json<eval::World>::stream(Writer& w, const eval::World& world) {
  w.begin_object();
  w.key("status");
  w.begin_object();
  // Keys go out in the order that sorted_entries returns, not in the order of walking world.status
  // itself. The entries are pointers, so no identifier is copied. A world without entries still
  // writes its status key, with an empty object.
  for (const auto* entry : eval::sorted_entries(world.status)) {
    w.key(entry->first.view());
    w.word(enum_word(entry->second));
  }
  w.end_object();
  w.end_object();
}

TESSEL_JSON_RECORD(tessel_core::eval::Evaluation)

}  // namespace tessel_core::json
