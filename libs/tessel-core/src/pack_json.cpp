// The JSON form of the transmission pack, compiled here once.
#include <span>
#include <string_view>

#include "tessel_core/json.hpp"
#include "tessel_core/pack.hpp"

// Both flags are set to true by preview_pack, and the included list keeps the order in which that
// function appended its lines.
template <>
struct tessel_core::json::RecordTraits<tessel_core::pack::TransmissionPack> {
  using T = pack::TransmissionPack;
  static constexpr std::string_view name = "TransmissionPack";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The table must stay static, because the returned span only refers to it.
    static constexpr FieldDef<T> f[] = {
        field<&T::recipient_kind>("recipient_kind"),
        field<&T::recipient_label>("recipient_label"),
        field<&T::included>("included"),
        field<&T::excluded>("excluded"),
        field<&T::secrets_out_of_band>("secrets_out_of_band"),
        field<&T::recall_warning>("recall_warning"),
        field<&T::readable_without_tessel>("readable_without_tessel"),
        field<&T::export_available>("export_available"),
    };
    return f;
  }
};

namespace tessel_core::json {

// Placed below the traits because a specialisation has to be declared before code that
// instantiates it.
TESSEL_JSON_RECORD(tessel_core::pack::TransmissionPack)

}  // namespace tessel_core::json
