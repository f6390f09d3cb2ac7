#pragma once

// The home dashboard of a dossier: one card per selected mission, the takeover count, and the
// lists that ask for the operator's attention.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tessel_core/bundle.hpp"
#include "tessel_core/eval.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json.hpp"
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

namespace tessel_core::json {

template <>
struct RecordTraits<overview::CapabilitySummary> {
  using T = overview::CapabilitySummary;
  static constexpr std::string_view name = "CapabilitySummary";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::name>("name"),
        field<&T::selected>("selected"),
        field<&T::outcome>("outcome"),
        field<&T::best_proof>("best_proof"),
        field<&T::reprise_label>("reprise_label"),
        field<&T::taken_over>("taken_over"),
    };
    return f;
  }
};

template <>
struct RecordTraits<overview::OverviewItem> {
  using T = overview::OverviewItem;
  static constexpr std::string_view name = "OverviewItem";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::entity_id>("entity_id"), field<&T::name>("name"),
                                        field<&T::detail>("detail")};
    return f;
  }
};

template <>
struct RecordTraits<overview::InProgressHint> {
  using T = overview::InProgressHint;
  static constexpr std::string_view name = "InProgressHint";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::run_id>("run_id"), field<&T::capability_id>("capability_id"),
                                        field<&T::capability_name>("capability_name")};
    return f;
  }
};

template <>
struct RecordTraits<overview::TesselAction> {
  using T = overview::TesselAction;
  static constexpr std::string_view name = "TesselAction";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::id>("id"), field<&T::title>("title"), field<&T::body>("body"),
                                        field<&T::treatment>("treatment"), field<&T::subject_id>("subject_id")};
    return f;
  }
};

template <>
struct RecordTraits<overview::Overview> {
  using T = overview::Overview;
  static constexpr std::string_view name = "Overview";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::organization_name>("organization_name"),
        field<&T::taken_over_n>("taken_over_n"),
        field<&T::taken_over_m>("taken_over_m"),
        field<&T::taken_over_label>("taken_over_label"),
        field<&T::unverified_critical>("unverified_critical"),
        field<&T::to_renew>("to_renew"),
        field<&T::open_blocks>("open_blocks"),
        field<&T::capabilities>("capabilities"),
        field<&T::in_progress>("in_progress"),
        field<&T::corrective_actions>("corrective_actions"),
    };
    return f;
  }
};

}  // namespace tessel_core::json
