#pragma once

// The transmission pack: what a relay who takes over the maintenance receives, and what stays out.

#include <span>
#include <string>
#include <vector>

#include "tessel_core/bundle.hpp"
#include "tessel_core/json_types.hpp"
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

// The JSON form of the pack, compiled once in pack_json.cpp.
TESSEL_JSON_FORM(tessel_core::pack::TransmissionPack);
