// The JSON form of Vélisse notes and their claims, compiled here once.
#include <span>
#include <string_view>

#include "tessel_core/json.hpp"
#include "tessel_core/velisse.hpp"

template <>
struct tessel_core::json::RecordTraits<tessel_core::velisse::ClaimTag> {
  using T = velisse::ClaimTag;
  static constexpr std::string_view name = "ClaimTag";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The array is static, so the span returned on the next line still points at live storage
    // after the call ends; a plain local array would leave it dangling.
    static constexpr FieldDef<T> f[] = {field<&T::kind>("kind"), field<&T::pointing_to>("pointing_to")};
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::velisse::VelisseClaim> {
  using T = velisse::VelisseClaim;
  static constexpr std::string_view name = "VelisseClaim";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::text>("text"), field<&T::tag>("tag")};
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::velisse::VelisseNote> {
  using T = velisse::VelisseNote;
  static constexpr std::string_view name = "VelisseNote";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::markdown>("markdown"), field<&T::claims>("claims"),
                                        field<&T::act>("act")};
    return f;
  }
};

namespace tessel_core::json {

// These lines come after the specialisations above because C++ requires an explicit specialisation
// to be declared before the first use that would instantiate the primary template. For the same
// reason the traits go from the inside out: the tag, then the claim that has a `tag` field, then
// the note that has a `claims` field.
TESSEL_JSON_RECORD(tessel_core::velisse::VelisseClaim)
TESSEL_JSON_RECORD(tessel_core::velisse::VelisseNote)

}  // namespace tessel_core::json
