#pragma once

// The home dashboard of a dossier: one card per selected mission, the takeover count, and the
// lists that ask for the operator's attention.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tessel_core/bundle.hpp"
#include "tessel_core/eval.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json_types.hpp"
#include "tessel_core/types.hpp"

namespace tessel_core::overview {

struct CapabilitySummary {
  EntityId id;
  std::string name;
  bool selected = true;
  eval::CapabilityOutcome outcome = eval::CapabilityOutcome::maintained;
  std::optional<types::ProofStatus> best_proof;
  std::string reprise_label;
  bool taken_over = false;
  friend bool operator==(const CapabilitySummary&, const CapabilitySummary&) = default;
};

struct OverviewItem {
  EntityId entity_id;
  std::string name;
  std::string detail;
  friend bool operator==(const OverviewItem&, const OverviewItem&) = default;
};

struct InProgressHint {
  EntityId run_id;
  EntityId capability_id;
  std::string capability_name;
  friend bool operator==(const InProgressHint&, const InProgressHint&) = default;
};

struct TesselAction {
  std::string id;
  std::string title;
  std::string body;
  std::string treatment;  // "blockage" or "unknown"
  EntityId subject_id;
  friend bool operator==(const TesselAction&, const TesselAction&) = default;
};

struct Overview {
  std::string organization_name;
  std::uint32_t taken_over_n = 0;
  std::uint32_t taken_over_m = 0;
  std::string taken_over_label;  // a count in words, never a percentage
  std::vector<OverviewItem> unverified_critical;
  std::vector<OverviewItem> to_renew;
  std::vector<OverviewItem> open_blocks;
  std::vector<CapabilitySummary> capabilities;
  std::optional<InProgressHint> in_progress;
  std::vector<TesselAction> corrective_actions;
  friend bool operator==(const Overview&, const Overview&) = default;
};

// Reads the clock once (ids::now_ts); changes nothing.
[[nodiscard]] Overview compute_overview(const bundle::DemoBundle& bundle);

// Whether the snapshot proves a successful human takeover of the capability.
[[nodiscard]] bool capability_taken_over(const bundle::DemoBundle& bundle, const EntityId& capability_id);

// The capabilities for which capability_taken_over holds, computed in one pass over the proofs,
// contracts and runs; for callers that ask about every capability of a large dossier.
[[nodiscard]] std::unordered_set<std::string> taken_over_capabilities(const bundle::DemoBundle& bundle);

}  // namespace tessel_core::overview

// The JSON forms of the records, compiled once in overview_json.cpp.
TESSEL_JSON_FORM(tessel_core::overview::TesselAction);
TESSEL_JSON_FORM(tessel_core::overview::Overview);
