#pragma once

// The JSON form of mission sheets: field tables, words and custom forms. Included only where they
// are read or written.

#include <span>
#include <string_view>

#include "tessel_core/json.hpp"
#include "tessel_core/sheet.hpp"

namespace tessel_core::json {

template <>
struct RecordTraits<sheet::MissionSheet> {
  using T = sheet::MissionSheet;
  static constexpr std::string_view name = "MissionSheet";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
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

}  // namespace tessel_core::json
