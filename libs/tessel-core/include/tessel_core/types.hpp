#pragma once

// The dossier's entity records.
//
// Every record is declared once as a field table in types_json.cpp; reading and writing both
// follow it, so the key order of the written object is the declaration order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel_core/expr.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json_types.hpp"

namespace tessel_core::types {

// ---------------------------------------------------------------------------------------------
// Enumerations. Declaration order is fixed: it is the order of the JSON words.

// The known state of one entity.
enum class Availability { available, unavailable, unknown };

// How far a proof goes. No ranking is defined here.
enum class ProofStatus { declared, observed, tested, reviewed };

// "Declared", "Observed", "Tested", "Reviewed": the name of a status inside texts ("preuve:Tested").
[[nodiscard]] std::string_view diagnostic_name(ProofStatus s);

enum class LinkStatus { proposal, established, rejected };

// The kind of an entity, by the record list that holds it. Only compared and named; no JSON form.
enum class EntityKind {
  capability,
  know_how,
  digital_asset,
  role,
  technical_dependency,
  proof,
  source,
  document,
  unknown
};

// "capability", "know_how", ..., "unknown".
[[nodiscard]] std::string_view kind_word(EntityKind k);

// What sort of place a source is. Carried unchanged; no value is treated differently.
// Written with json::write (the JSON word as a string).
enum class SourceKind { dir, git, file, twin_import, pi_import, scanner_import };

// ---------------------------------------------------------------------------------------------
// Records.

// The organisation whose dossier this is. Written, never read.
struct Organization {
  OrganizationId id;
  std::string name;
  std::int64_t created_at = 0;

  [[nodiscard]] std::string serialize() const;
  friend bool operator==(const Organization&, const Organization&) = default;
};

// A mission that the organisation must stay able to carry out.
struct Capability {
  EntityId id;
  OrganizationId organization_id;
  std::string name;
  std::string expected_result;
  std::string quality_level;
  std::optional<std::int64_t> max_delay_secs;
  std::optional<EntityId> validation_owner_role_id;
  expr::DependencyExpr dependency;
  bool selected_for_dashboard = false;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static json::ReadResult<Capability> deserialize(std::string_view text);
  friend bool operator==(const Capability&, const Capability&) = default;
};

// A role that a person holds. Its reader refuses unknown keys.
struct Role {
  EntityId id;
  OrganizationId organization_id;
  std::string display_name;
  std::string responsibility;
  std::vector<EntityId> required_access;
  std::optional<EntityId> identified_relay;
  std::optional<EntityId> observed_takeover;
  Availability availability = Availability::available;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static json::ReadResult<Role> deserialize(std::string_view text);
  friend bool operator==(const Role&, const Role&) = default;
};

// A piece of evidence about one entity.
struct Proof {
  EntityId id;
  OrganizationId organization_id;
  ProofStatus status = ProofStatus::declared;
  EntityId subject_id;
  std::optional<EntityId> source_id;
  std::optional<EntityId> exercise_id;
  std::optional<EntityId> reviewer_role_id;
  std::optional<std::string> protocol;
  std::int64_t observed_at = 0;
  std::optional<std::string> content_hash;
  std::string limits;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static json::ReadResult<Proof> deserialize(std::string_view text);
  friend bool operator==(const Proof&, const Proof&) = default;
};

// A typed relation between two entities. Written, never read.
struct Link {
  EntityId id;
  OrganizationId organization_id;
  EntityId src_id;
  EntityId dst_id;
  std::string rel_type;
  LinkStatus status = LinkStatus::proposal;
  std::string note;  // empty when there is none
  std::int64_t created_at = 0;

  [[nodiscard]] std::string serialize() const;
  friend bool operator==(const Link&, const Link&) = default;
};

struct KnowHow {
  EntityId id;
  OrganizationId organization_id;
  std::string name;
  std::string method;
  std::string decisions;
  std::string exceptions;
  std::string examples;
  std::string conditions_of_use;
  Availability availability = Availability::available;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static json::ReadResult<KnowHow> deserialize(std::string_view text);
  friend bool operator==(const KnowHow&, const KnowHow&) = default;
};

struct DigitalAsset {
  EntityId id;
  OrganizationId organization_id;
  std::string name;
  std::string kind;  // free text ("software", "git_tag"), not an entity kind
  std::string locator;
  std::string version;
  Availability availability = Availability::available;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static json::ReadResult<DigitalAsset> deserialize(std::string_view text);
  friend bool operator==(const DigitalAsset&, const DigitalAsset&) = default;
};

struct TechnicalDependency {
  EntityId id;
  OrganizationId organization_id;
  std::string name;
  std::string service_or_machine_or_vendor;
  std::optional<std::string> licence;
  std::optional<std::string> authorization_note;
  bool critical = false;
  Availability availability = Availability::available;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static json::ReadResult<TechnicalDependency> deserialize(std::string_view text);
  friend bool operator==(const TechnicalDependency&, const TechnicalDependency&) = default;
};

struct Document {
  EntityId id;
  OrganizationId organization_id;
  std::string name;
  std::string locator;
  std::optional<std::string> content_hash;  // not validated
  Availability availability = Availability::available;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static json::ReadResult<Document> deserialize(std::string_view text);
  friend bool operator==(const Document&, const Document&) = default;
};

struct Source {
  EntityId id;
  OrganizationId organization_id;
  std::string name;
  SourceKind kind = SourceKind::dir;
  std::string locator;
  std::optional<std::string> last_seen_hash;  // not validated
  bool authorized = false;
  bool watch = false;
  Availability availability = Availability::available;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static json::ReadResult<Source> deserialize(std::string_view text);
  friend bool operator==(const Source&, const Source&) = default;
};

}  // namespace tessel_core::types

// The JSON words of the enumerations, in declaration order.
template <>
struct tessel_core::json::EnumTraits<tessel_core::types::Availability> {
  static constexpr std::array<std::string_view, 3> names{"available", "unavailable", "unknown"};
};
template <>
struct tessel_core::json::EnumTraits<tessel_core::types::ProofStatus> {
  static constexpr std::array<std::string_view, 4> names{"declared", "observed", "tested", "reviewed"};
};
template <>
struct tessel_core::json::EnumTraits<tessel_core::types::LinkStatus> {
  static constexpr std::array<std::string_view, 3> names{"proposal", "established", "rejected"};
};
template <>
struct tessel_core::json::EnumTraits<tessel_core::types::SourceKind> {
  static constexpr std::array<std::string_view, 6> names{"dir",         "git",       "file",
                                                         "twin_import", "pi_import", "scanner_import"};
};

// The JSON forms of the records, compiled once in types_json.cpp.
TESSEL_JSON_FORM(tessel_core::types::Organization);
TESSEL_JSON_FORM(tessel_core::types::Capability);
TESSEL_JSON_FORM(tessel_core::types::Role);
TESSEL_JSON_FORM(tessel_core::types::Proof);
TESSEL_JSON_FORM(tessel_core::types::Link);
TESSEL_JSON_FORM(tessel_core::types::KnowHow);
TESSEL_JSON_FORM(tessel_core::types::DigitalAsset);
TESSEL_JSON_FORM(tessel_core::types::TechnicalDependency);
TESSEL_JSON_FORM(tessel_core::types::Document);
TESSEL_JSON_FORM(tessel_core::types::Source);
