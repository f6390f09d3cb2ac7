/*
 * Turns two entity enums into words: a proof status by indexing a fixed array, and an entity kind
 * by asking the entity lists which of them carries that kind.
 */
#include "tessel_core/types.hpp"

#include "tessel_core/entity_lists.hpp"

#include <cassert>

namespace tessel_core::types {

std::string_view diagnostic_name(ProofStatus s) {
  // Indexed by the enum's numeric value, so the order here must follow ProofStatus, and a new
  // status needs a new entry.
  static constexpr std::array<std::string_view, 4> names{"Declared", "Observed", "Tested", "Reviewed"};
  const auto i = static_cast<std::size_t>(s);
  assert(i < names.size());
  return names[i];
}

std::string_view kind_word(EntityKind k) {
  std::string_view word = "unknown";  // the kind of no list
  // The callback returns true on a match and false to go on; when no list matches, the initial
  // word stands.
  bundle::any_entity_list([&](const auto& list) {
    if (list.kind != k) return false;
    word = list.word;
    return true;
  });
  return word;
}

}  // namespace tessel_core::types
