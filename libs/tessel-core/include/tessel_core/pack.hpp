#pragma once

// The transmission pack: what a relay who takes over the maintenance receives, and what stays out.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel_core/bundle.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/sheet.hpp"

namespace tessel_core::pack {

struct TransmissionPack {
  std::string recipient_kind;
  std::string recipient_label;
  std::vector<std::string> included;
  std::vector<std::string> excluded;  // kinds of secrets, never secrets
  std::vector<std::string> secrets_out_of_band;
  std::string recall_warning;
  bool readable_without_tessel = true;
  bool export_available = true;
  friend bool operator==(const TransmissionPack&, const TransmissionPack&) = default;
};

// The selected missions, then the sheets in the caller's order, then every run. Reads no clock.
[[nodiscard]] TransmissionPack preview_pack(const bundle::DemoBundle& bundle,
                                            std::span<const sheet::MissionSheet> sheets);

// The pack as a Markdown file readable without the application; embeds every sheet's text.
[[nodiscard]] std::string pack_markdown(const bundle::DemoBundle& bundle, const TransmissionPack& pack,
                                        std::span<const sheet::MissionSheet> sheets);

}  // namespace tessel_core::pack

namespace tessel_core::json {

template <>
struct RecordTraits<pack::TransmissionPack> {
  using T = pack::TransmissionPack;
  static constexpr std::string_view name = "TransmissionPack";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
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

}  // namespace tessel_core::json
