#pragma once

// Velisse, the explanation persona: deterministic notes about one element of the dossier, each
// sentence tagged with how sure it is and what it rests on. Velisse never says that an exercise
// succeeded; that verdict belongs to the human verifier.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessel_core/bundle.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json_types.hpp"
#include "tessel_core/sheet.hpp"

namespace tessel_core::types {

// How sure a sentence of a note is: established in the dossier, assumed, or to verify.
enum class ClaimKind { established, assumed, verify };

}  // namespace tessel_core::types

namespace tessel_core::velisse {

enum class VelisseAct { explain, compare, interview, propose };

struct ClaimTag {
  types::ClaimKind kind = types::ClaimKind::assumed;
  std::optional<EntityId> pointing_to;
  friend bool operator==(const ClaimTag&, const ClaimTag&) = default;
};

struct VelisseClaim {
  std::string text;
  ClaimTag tag;
  friend bool operator==(const VelisseClaim&, const VelisseClaim&) = default;
};

struct VelisseNote {
  std::string markdown;
  std::vector<VelisseClaim> claims;
  VelisseAct act = VelisseAct::explain;
  friend bool operator==(const VelisseNote&, const VelisseNote&) = default;
};

// The note of one act about a subject; `sheet` is the subject's latest mission sheet, or null.
// The returned note's act is always `act`.
[[nodiscard]] VelisseNote velisse_note(const bundle::DemoBundle& bundle, const EntityId& subject, VelisseAct act,
                                       const sheet::MissionSheet* sheet);

// The explain note of whatever the id names, before the final pass of velisse_note.
[[nodiscard]] VelisseNote explain_subject(const bundle::DemoBundle& bundle, std::string_view subject_id,
                                          const sheet::MissionSheet* sheet);

}  // namespace tessel_core::velisse

// The JSON words of the enumerations, in declaration order.
template <>
struct tessel_core::json::EnumTraits<tessel_core::types::ClaimKind> {
  static constexpr std::array<std::string_view, 3> names{"established", "assumed", "verify"};
};
template <>
struct tessel_core::json::EnumTraits<tessel_core::velisse::VelisseAct> {
  static constexpr std::array<std::string_view, 4> names{"explain", "compare", "interview", "propose"};
};

// The JSON forms of the records, compiled once in velisse_json.cpp.
TESSEL_JSON_FORM(tessel_core::velisse::VelisseClaim);
TESSEL_JSON_FORM(tessel_core::velisse::VelisseNote);
