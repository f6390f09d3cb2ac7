#include "tessel_core/types.hpp"
#include "tessel_core/types_json.hpp"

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

std::string Organization::serialize() const { return json::write(*this); }
std::string Link::serialize() const { return json::write(*this); }

#define TESSEL_RECORD_IO(T)                                       \
  std::string T::serialize() const { return json::write(*this); } \
  json::ReadResult<T> T::deserialize(std::string_view text) { return json::read<T>(text); }

TESSEL_RECORD_IO(Capability)
TESSEL_RECORD_IO(Role)
TESSEL_RECORD_IO(Proof)
TESSEL_RECORD_IO(KnowHow)
TESSEL_RECORD_IO(DigitalAsset)
TESSEL_RECORD_IO(TechnicalDependency)
TESSEL_RECORD_IO(Document)
TESSEL_RECORD_IO(Source)

#undef TESSEL_RECORD_IO

}  // namespace tessel_core::types
