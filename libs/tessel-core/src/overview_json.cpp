// The JSON form of the overview and its cards, compiled here once.
#include <span>
#include <string_view>

#include "tessel_core/json.hpp"
#include "tessel_core/overview.hpp"

// Each key is tied to a member through a pointer-to-member template argument, so renaming the C++
// member breaks the build here, while changing the string changes the JSON alone. Cards built by
// compute_overview have selected set to true, because only dashboard capabilities get one.
template <>
struct tessel_core::json::RecordTraits<tessel_core::overview::CapabilitySummary> {
  using T = overview::CapabilitySummary;
  static constexpr std::string_view name = "CapabilitySummary";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // Static storage keeps the table alive after the return; a span over an ordinary local array
    // would dangle.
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

// One shape serves three lists of the overview: unverified_critical, to_renew and open_blocks. A
// key changed here therefore changes in all three.
template <>
struct tessel_core::json::RecordTraits<tessel_core::overview::OverviewItem> {
  using T = overview::OverviewItem;
  static constexpr std::string_view name = "OverviewItem";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::entity_id>("entity_id"), field<&T::name>("name"),
                                        field<&T::detail>("detail")};
    return f;
  }
};

// The capability_name value can be the plain word "Mission", which compute_overview uses when no
// capability matches the contract's id.
template <>
struct tessel_core::json::RecordTraits<tessel_core::overview::InProgressHint> {
  using T = overview::InProgressHint;
  static constexpr std::string_view name = "InProgressHint";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::run_id>("run_id"), field<&T::capability_id>("capability_id"),
                                        field<&T::capability_name>("capability_name")};
    return f;
  }
};

// The treatment value is text chosen in compute_overview: "blockage" when the action's origin is
// creator or verifier, "unknown" for other origins.
template <>
struct tessel_core::json::RecordTraits<tessel_core::overview::TesselAction> {
  using T = overview::TesselAction;
  static constexpr std::string_view name = "TesselAction";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::id>("id"), field<&T::title>("title"), field<&T::body>("body"),
                                        field<&T::treatment>("treatment"), field<&T::subject_id>("subject_id")};
    return f;
  }
};

// Stands after the records it nests, since C++ wants an explicit specialisation declared before
// any use that would instantiate the template implicitly.
template <>
struct tessel_core::json::RecordTraits<tessel_core::overview::Overview> {
  using T = overview::Overview;
  static constexpr std::string_view name = "Overview";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The label repeats the two counts as ready-made French text: n = 1 and m = 3 give "1 mission
    // sur 3 reprise avec succès". Whoever changes the counts must rebuild the label too.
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

namespace tessel_core::json {

// Comes after all the traits above, so that the nested records' specialisations are already
// visible here.
TESSEL_JSON_RECORD(tessel_core::overview::TesselAction)
TESSEL_JSON_RECORD(tessel_core::overview::Overview)

}  // namespace tessel_core::json
