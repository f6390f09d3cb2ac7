// The JSON form of the entity records: their field tables, compiled here once.
#include <span>
#include <string_view>

#include "tessel_core/json.hpp"
#include "tessel_core/types.hpp"

// Each row of a table like this one ties a member, given as a template argument, to the key used
// for it in JSON. Renaming the member breaks the build here, but editing the string compiles
// quietly and changes the key, so data stored under the old key no longer lines up with the
// record.
template <>
struct tessel_core::json::RecordTraits<tessel_core::types::Organization> {
  using T = types::Organization;
  static constexpr std::string_view name = "Organization";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // Static storage keeps the array alive after the call, which the returned span relies on
    // because a span does not own its elements. Being constexpr, the array is built at compile
    // time and needs no run-time initialisation.
    static constexpr FieldDef<T> f[] = {field<&T::id>("id"), field<&T::name>("name"),
                                        field<&T::created_at>("created_at")};
    return f;
  }
};

// The record type is written with its full namespace because this line stands at global scope.
// Inside the body, lookup goes through tessel_core::json and then tessel_core, which is why the
// shorter types:: and the bare field and FieldDef resolve.
template <>
struct tessel_core::json::RecordTraits<tessel_core::types::Capability> {
  using T = types::Capability;
  static constexpr std::string_view name = "Capability";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The members may differ in type, yet the rows share the one element type FieldDef<T>, so they
    // fit in a single array. A member added to the struct does not appear here by itself; it needs
    // its own row.
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::organization_id>("organization_id"),
        field<&T::name>("name"),
        field<&T::expected_result>("expected_result"),
        field<&T::quality_level>("quality_level"),
        field<&T::max_delay_secs>("max_delay_secs"),
        field<&T::validation_owner_role_id>("validation_owner_role_id"),
        field<&T::dependency>("dependency"),
        field<&T::selected_for_dashboard>("selected_for_dashboard"),
        field<&T::created_at>("created_at"),
        field<&T::updated_at>("updated_at"),
    };
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::types::Role> {
  using T = types::Role;
  static constexpr std::string_view name = "Role";
  // Role is the one record of the ten in these tables with this flag set; the other nine leave it
  // false. Keep the difference in mind when copying a table from one record to another.
  static constexpr bool deny_unknown = true;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::organization_id>("organization_id"),
        field<&T::display_name>("display_name"),
        field<&T::responsibility>("responsibility"),
        field<&T::required_access>("required_access"),
        field<&T::identified_relay>("identified_relay"),
        field<&T::observed_takeover>("observed_takeover"),
        field<&T::availability>("availability"),
    };
    return f;
  }
};

// The status and subject_id rows carry what explain_capability compares when it looks for a Tested
// proof of a capability. A changed key here would therefore reach the notes as well as the stored
// JSON.
template <>
struct tessel_core::json::RecordTraits<tessel_core::types::Proof> {
  using T = types::Proof;
  static constexpr std::string_view name = "Proof";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::organization_id>("organization_id"),
        field<&T::status>("status"),
        field<&T::subject_id>("subject_id"),
        field<&T::source_id>("source_id"),
        field<&T::exercise_id>("exercise_id"),
        field<&T::reviewer_role_id>("reviewer_role_id"),
        field<&T::protocol>("protocol"),
        field<&T::observed_at>("observed_at"),
        field<&T::content_hash>("content_hash"),
        field<&T::limits>("limits"),
    };
    return f;
  }
};

// Nothing checks a key against its member: a row such as field<&T::src_id>("dst_id") would still
// compile. The two ends of a link deserve particular care, since swapping them reverses its
// direction in the JSON.
template <>
struct tessel_core::json::RecordTraits<tessel_core::types::Link> {
  using T = types::Link;
  static constexpr std::string_view name = "Link";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::organization_id>("organization_id"),
        field<&T::src_id>("src_id"),
        field<&T::dst_id>("dst_id"),
        field<&T::rel_type>("rel_type"),
        field<&T::status>("status"),
        field<&T::note>("note"),
        field<&T::created_at>("created_at"),
    };
    return f;
  }
};

// The decisions and exceptions keys also occur in the MissionSheet table. The tables are separate
// specializations, so changing a key in one leaves the other as it was.
template <>
struct tessel_core::json::RecordTraits<tessel_core::types::KnowHow> {
  using T = types::KnowHow;
  static constexpr std::string_view name = "KnowHow";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::organization_id>("organization_id"),
        field<&T::name>("name"),
        field<&T::method>("method"),
        field<&T::decisions>("decisions"),
        field<&T::exceptions>("exceptions"),
        field<&T::examples>("examples"),
        field<&T::conditions_of_use>("conditions_of_use"),
        field<&T::availability>("availability"),
    };
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::types::DigitalAsset> {
  using T = types::DigitalAsset;
  static constexpr std::string_view name = "DigitalAsset";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::organization_id>("organization_id"),
        field<&T::name>("name"),
        field<&T::kind>("kind"),
        field<&T::locator>("locator"),
        field<&T::version>("version"),
        field<&T::availability>("availability"),
    };
    return f;
  }
};

// The member behind authorization_note may be empty: explain_dependency tests it before
// dereferencing it. The critical flag is likewise read there, to decide whether an extra claim is
// made.
template <>
struct tessel_core::json::RecordTraits<tessel_core::types::TechnicalDependency> {
  using T = types::TechnicalDependency;
  static constexpr std::string_view name = "TechnicalDependency";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::organization_id>("organization_id"),
        field<&T::name>("name"),
        field<&T::service_or_machine_or_vendor>("service_or_machine_or_vendor"),
        field<&T::licence>("licence"),
        field<&T::authorization_note>("authorization_note"),
        field<&T::critical>("critical"),
        field<&T::availability>("availability"),
    };
    return f;
  }
};

// The table has no row for a document's contents, just a locator and a content hash, so the JSON
// of a document describes it without carrying its text.
template <>
struct tessel_core::json::RecordTraits<tessel_core::types::Document> {
  using T = types::Document;
  static constexpr std::string_view name = "Document";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::organization_id>("organization_id"),
        field<&T::name>("name"),
        field<&T::locator>("locator"),
        field<&T::content_hash>("content_hash"),
        field<&T::availability>("availability"),
    };
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::types::Source> {
  using T = types::Source;
  static constexpr std::string_view name = "Source";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::organization_id>("organization_id"),
        field<&T::name>("name"),
        field<&T::kind>("kind"),
        field<&T::locator>("locator"),
        field<&T::last_seen_hash>("last_seen_hash"),
        field<&T::authorized>("authorized"),
        field<&T::watch>("watch"),
        field<&T::availability>("availability"),
    };
    return f;
  }
};

namespace tessel_core::json {

// These lines come after the ten specializations so that each type's table is already declared
// when the macro names it. A new record needs both its table above and its own line here.
TESSEL_JSON_RECORD(tessel_core::types::Organization)
TESSEL_JSON_RECORD(tessel_core::types::Capability)
TESSEL_JSON_RECORD(tessel_core::types::Role)
TESSEL_JSON_RECORD(tessel_core::types::Proof)
TESSEL_JSON_RECORD(tessel_core::types::Link)
TESSEL_JSON_RECORD(tessel_core::types::KnowHow)
TESSEL_JSON_RECORD(tessel_core::types::DigitalAsset)
TESSEL_JSON_RECORD(tessel_core::types::TechnicalDependency)
TESSEL_JSON_RECORD(tessel_core::types::Document)
TESSEL_JSON_RECORD(tessel_core::types::Source)

}  // namespace tessel_core::json

namespace tessel_core::types {

// Organization and Link get a serialize definition by hand and no deserialize beside it, so they
// stay out of the macro below, which defines both.
std::string Organization::serialize() const { return json::write(*this); }
std::string Link::serialize() const { return json::write(*this); }

// The parameter T is replaced by the bare type name, so TESSEL_RECORD_IO(Role) defines
// Role::serialize and Role::deserialize, the latter returning json::ReadResult<Role>. The struct
// must declare both members with these signatures. The reader's result object is handed back as it
// is, leaving the caller to inspect it.
#define TESSEL_RECORD_IO(T)                                       \
  std::string T::serialize() const { return json::write(*this); } \
  json::ReadResult<T> T::deserialize(std::string_view text) { return json::read<T>(text); }

// No semicolons are needed because each use expands to two complete function definitions. The
// names are unqualified, so these lines must stay inside tessel_core::types.
TESSEL_RECORD_IO(Capability)
TESSEL_RECORD_IO(Role)
TESSEL_RECORD_IO(Proof)
TESSEL_RECORD_IO(KnowHow)
TESSEL_RECORD_IO(DigitalAsset)
TESSEL_RECORD_IO(TechnicalDependency)
TESSEL_RECORD_IO(Document)
TESSEL_RECORD_IO(Source)

#undef TESSEL_RECORD_IO

}  // namespace tessel_core::types
