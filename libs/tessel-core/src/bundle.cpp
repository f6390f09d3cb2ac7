/*
 * Turns the record lists of a snapshot into answers: lookups by id, what-if scenarios and
 * capability evaluations. The lists are the source; names, role_access and world are derived from
 * them and handed to the evaluator, so rebuild_indexes has to run after the lists change and
 * before anything is named or evaluated. An evaluation takes a capability, has its scenario built
 * by searching the lists for the entities to remove, and passes both on with the derived maps.
 * kind_of and the scenario helpers read the lists directly and need no rebuild.
 */
#include "tessel_core/bundle.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tessel_core/entity_lists.hpp"
#include "tessel_core/unicode.hpp"

namespace tessel_core::bundle {

namespace {

using types::EntityKind;

// First record of the list whose id is `id`, or null.
template <class T>
const T* find_by_id(const std::vector<T>& list, const EntityId& id) {
  // A linear scan: with duplicate ids the earliest record wins. The pointer is into the vector, so
  // it must not be kept across a change to the list.
  for (const auto& item : list) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// The name an entity goes by in `names`.
template <class T>
const std::string& display_name(const T& item) {
  return item.name;
}
const std::string& display_name(const types::Role& role) { return role.display_name; }
std::string display_name(const types::Proof& proof) {
  // A proof has no name field, so a label is composed and returned by value, unlike the references
  // above. Proofs of equal status share one label.
  return "preuve:" + std::string(types::diagnostic_name(proof.status));
}

// Whether the kind's records carry an availability, which the world holds.
template <class T>
constexpr bool has_availability = requires(const T& item) { item.availability; };

bool lower_contains(std::string_view text, std::string_view needle) {
  // Only the text is lowered, so the needle must already be lower case: "GitHub" in a name matches
  // "github", but a needle with a capital could never match.
  return unicode::to_lower(text).find(needle) != std::string::npos;
}

std::optional<EntityId> first_dependency_named(const std::vector<types::TechnicalDependency>& deps,
                                               std::string_view needle) {
  for (const auto& d : deps) {
    if (lower_contains(d.name, needle)) return d.id;
  }
  return std::nullopt;
}

// The fixed scenario identifiers: time part 2024-09-14T00:00:00Z, random part 50 + position.
std::string_view scenario_id(types::ScenarioKind kind) {
  // There is no default label, so a compiler can warn here when an enumerator is added without an
  // id.
  switch (kind) {
    case types::ScenarioKind::current:
      return "01J7PX8M00000000000000001J";
    case types::ScenarioKind::missing_role:
      return "01J7PX8M00000000000000001K";
    case types::ScenarioKind::lost_machine:
      return "01J7PX8M00000000000000001M";
    case types::ScenarioKind::vendor_down:
      return "01J7PX8M00000000000000001N";
    case types::ScenarioKind::missing_document:
      return "01J7PX8M00000000000000001P";
    case types::ScenarioKind::replace_ai:
      return "01J7PX8M00000000000000001Q";
    case types::ScenarioKind::projected_after_correction:
      return "01J7PX8M00000000000000001R";
  }
  // Reached only by a value outside the enumerators, which gets the id of current.
  return "01J7PX8M00000000000000001J";
}

}  // namespace

void DemoBundle::rebuild_indexes() {
  names.clear();
  role_access.clear();
  std::size_t entities = 0;
  for_each_entity_list([&](const auto& kind) { entities += (this->*kind.list).size(); });
  names.reserve(1 + entities);

  // The organisation's id is typed apart; a text that does not parse must not poison the map.
  auto org_key = EntityId::parse(organization.id.view());
  // Goes in first, so an entity with the same id would overwrite the organisation's name.
  names.insert_or_assign(org_key ? std::move(*org_key) : EntityId::generate(), organization.name);

  for_each_entity_list([&](const auto& kind) {
    // The last record with a repeated id wins here, whereas find_by_id returns the first.
    for (const auto& item : this->*kind.list) names.insert_or_assign(item.id, display_name(item));
  });
  for (const auto& role : roles) role_access.insert_or_assign(role.id, role.required_access);
  rebuild_world();
}

void DemoBundle::rebuild_world() {
  // Filled apart and moved in at the end, so entries of removed records vanish and nothing but
  // world.status is replaced.
  decltype(eval::World::status) status;
  std::size_t entities = 0;
  for_each_entity_list([&](const auto& kind) {
    // Capabilities and proofs have no availability. The compile-time test keeps them out of the
    // count and, in the second pass, drops a member access that would not compile for them.
    if constexpr (has_availability<typename std::decay_t<decltype(this->*kind.list)>::value_type>) {
      entities += (this->*kind.list).size();
    }
  });
  status.reserve(entities);
  for_each_entity_list([&](const auto& kind) {
    for (const auto& item : this->*kind.list) {
      if constexpr (has_availability<std::decay_t<decltype(item)>>) status.insert_or_assign(item.id, item.availability);
    }
  });
  world.status = std::move(status);
}

types::EntityKind DemoBundle::kind_of(const EntityId& id) const {
  // Stays unknown when no list holds the id.
  EntityKind found = EntityKind::unknown;
  any_entity_list([&](const auto& kind) {
    if (find_by_id(this->*kind.list, id) == nullptr) return false;
    found = kind.kind;
    return true;
  });
  return found;
}

std::string DemoBundle::name_of(const EntityId& id) const {
  auto it = names.find(id);
  // An id without an entry comes back as its own text, so there is a label to print either way.
  return it != names.end() ? it->second : id.str();
}

const types::Role* DemoBundle::creator_role() const {
  for (const auto& role : roles) {
    // The first test ignores case, the second does not; the first role in list order to pass
    // either is taken.
    if (lower_contains(role.display_name, "créateur") || role.display_name.starts_with("Oriel")) return &role;
  }
  return nullptr;
}

std::optional<EntityId> DemoBundle::machine_id() const {
  return first_dependency_named(technical_dependencies, "machine");
}

std::optional<EntityId> DemoBundle::github_id() const {
  return first_dependency_named(technical_dependencies, "github");
}

types::Scenario DemoBundle::scenario(types::ScenarioKind kind) const {
  std::vector<EntityId> removed;
  // A search that finds nothing adds nothing, so removed may stay empty. With the demo data,
  // missing_role removes entities 2 and 4, lost_machine 5, vendor_down 4 and missing_document 7.
  switch (kind) {
    case types::ScenarioKind::missing_role:
      if (const auto* creator = creator_role()) removed.push_back(creator->id);
      if (auto gh = github_id()) removed.push_back(std::move(*gh));
      break;
    case types::ScenarioKind::lost_machine:
      if (auto m = machine_id()) removed.push_back(std::move(*m));
      break;
    case types::ScenarioKind::vendor_down:
      if (auto gh = github_id()) removed.push_back(std::move(*gh));
      break;
    case types::ScenarioKind::missing_document:
      if (!documents.empty()) removed.push_back(documents.front().id);
      break;
    case types::ScenarioKind::current:
    case types::ScenarioKind::replace_ai:
    case types::ScenarioKind::projected_after_correction:
      break;
  }
  return types::Scenario{.id = std::string(scenario_id(kind)), .removed = std::move(removed), .kind = kind};
}

std::optional<eval::Evaluation> DemoBundle::evaluate_id(const EntityId& capability_id, types::ScenarioKind kind) const {
  const auto* capability = find_by_id(capabilities, capability_id);
  if (!capability) return std::nullopt;
  return evaluate_kind(*capability, kind);
}

eval::Evaluation DemoBundle::evaluate_kind(const types::Capability& capability, types::ScenarioKind kind) const {
  return eval::evaluate(eval::EvalInput{
      .capability_id = capability.id,
      .scenario = scenario(kind),
      .expr = capability.dependency,
      .world = world,
      .names = names,
      .role_access = role_access,
  });
}

}  // namespace tessel_core::bundle
