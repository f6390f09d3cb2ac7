#include "tessel_core/types.hpp"

#include <cassert>

namespace tessel_core::types {

std::string_view diagnostic_name(ProofStatus s) {
  static constexpr std::array<std::string_view, 4> names{"Declared", "Observed", "Tested", "Reviewed"};
  const auto i = static_cast<std::size_t>(s);
  assert(i < names.size());
  return names[i];
}

std::string_view kind_word(EntityKind k) {
  static constexpr std::array<std::string_view, 9> words{
      "capability", "know_how", "digital_asset", "role",   "technical_dependency",
      "proof",      "source",   "document",      "unknown"};
  const auto i = static_cast<std::size_t>(k);
  assert(i < words.size());
  return words[i];
}

}  // namespace tessel_core::types
