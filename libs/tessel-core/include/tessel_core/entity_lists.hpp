#pragma once

// The snapshot's eight entity lists in one table, in the order that every walk over them takes:
// the index rebuild, kind_of, kind_word, the snapshot's JSON, and storage's load and write. A new
// kind is a new list in DemoBundle and a new row here.

#include <string_view>
#include <tuple>
#include <vector>

#include "tessel_core/bundle.hpp"
#include "tessel_core/types.hpp"

namespace tessel_core::bundle {

template <class Record>
struct EntityList {
  types::EntityKind kind;
  std::string_view word;  // types::kind_word(kind): the kind's word in storage and texts
  std::string_view key;   // its key in the snapshot's JSON
  std::vector<Record> DemoBundle::* list;
};

inline constexpr std::tuple kEntityLists{
    EntityList<types::Capability>{types::EntityKind::capability, "capability", "capabilities",
                                  &DemoBundle::capabilities},
    EntityList<types::Role>{types::EntityKind::role, "role", "roles", &DemoBundle::roles},
    EntityList<types::KnowHow>{types::EntityKind::know_how, "know_how", "know_hows", &DemoBundle::know_hows},
    EntityList<types::DigitalAsset>{types::EntityKind::digital_asset, "digital_asset", "digital_assets",
                                    &DemoBundle::digital_assets},
    EntityList<types::TechnicalDependency>{types::EntityKind::technical_dependency, "technical_dependency",
                                           "technical_dependencies", &DemoBundle::technical_dependencies},
    EntityList<types::Document>{types::EntityKind::document, "document", "documents", &DemoBundle::documents},
    EntityList<types::Source>{types::EntityKind::source, "source", "sources", &DemoBundle::sources},
    EntityList<types::Proof>{types::EntityKind::proof, "proof", "proofs", &DemoBundle::proofs},
};

// Calls each(entry) for the table's entries in order.
template <class F>
constexpr void for_each_entity_list(F&& each) {
  std::apply([&](const auto&... entry) { (each(entry), ...); }, kEntityLists);
}

// Calls each(entry) in order until a call returns true; whether one did.
template <class F>
constexpr bool any_entity_list(F&& each) {
  return std::apply([&](const auto&... entry) { return (each(entry) || ...); }, kEntityLists);
}

}  // namespace tessel_core::bundle
