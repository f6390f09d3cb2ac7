// The JSON form of mission sheets, compiled here once.
#include <span>
#include <string_view>

#include "tessel_core/json.hpp"
#include "tessel_core/sheet.hpp"

// This explicit specialization has to come before TESSEL_JSON_RECORD below, because a
// specialization must be declared before the first use that would instantiate the template for
// that type.
template <>
struct tessel_core::json::RecordTraits<tessel_core::sheet::MissionSheet> {
  using T = sheet::MissionSheet;
  static constexpr std::string_view name = "MissionSheet";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The array is static, so the span returned below still points at live storage after the call.
    // A plain local array would leave it dangling.
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::organization_id>("organization_id"),
        field<&T::capability_id>("capability_id"),
        field<&T::version>("version"),
        field<&T::title>("title"),
        field<&T::markdown>("markdown"),
        field<&T::exceptions>("exceptions"),
        field<&T::decisions>("decisions"),
        field<&T::document_names>("document_names"),
        field<&T::run_state_label>("run_state_label"),
        field<&T::succeeded>("succeeded"),
        field<&T::content_hash>("content_hash"),
        field<&T::created_at>("created_at"),
    };
    return f;
  }
};

namespace tessel_core::json {

TESSEL_JSON_RECORD(tessel_core::sheet::MissionSheet)

}  // namespace tessel_core::json
