// The JSON form of the two replies whose records are this library's own, compiled here once.
#include <span>
#include <string_view>

#include "orvanti_tessel_lib/commands.hpp"
#include "tessel_core/json.hpp"

// The JSON keys are the strings beside each member pointer, so renaming a member leaves the
// replies unchanged, while editing a string changes what the page receives.
template <>
struct tessel_core::json::RecordTraits<orvanti_tessel_lib::DossierStatus> {
  using T = orvanti_tessel_lib::DossierStatus;
  static constexpr std::string_view name = "DossierStatus";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The array is static because the returned span only points at it; an automatic array would be
    // gone when the function returns.
    static constexpr FieldDef<T> f[] = {field<&T::demo_exists>("demo_exists"), field<&T::in_progress>("in_progress"),
                                        field<&T::path>("path"), field<&T::platform>("platform")};
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<orvanti_tessel_lib::ExportResult> {
  using T = orvanti_tessel_lib::ExportResult;
  static constexpr std::string_view name = "ExportResult";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::path>("path"), field<&T::markdown>("markdown")};
    return f;
  }
};

namespace tessel_core::json {

// Both traits are specialised above this point: a specialisation has to be declared before
// anything that would instantiate it.
TESSEL_JSON_RECORD(orvanti_tessel_lib::DossierStatus)
TESSEL_JSON_RECORD(orvanti_tessel_lib::ExportResult)

}  // namespace tessel_core::json
