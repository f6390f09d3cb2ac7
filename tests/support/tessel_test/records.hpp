/*
 * Builds plain values in memory, to be put into a snapshot by hand; nothing here opens or writes a
 * dossier. Records refer to each other by identifier, so a test links them by using the same
 * number on both sides: a proof about role(2, ...) takes tid(2) as its subject. The numbers are
 * shared by all kinds of record, so role 2 and document 2 would have the same identifier, and a
 * snapshot that needs them apart must give them different numbers. The shorter overloads derive a
 * name from the number and pass everything on to the longer ones.
 */
#pragma once

// Identifiers, an empty snapshot and small records for tests that build dossiers by hand.
// Record `n` has the identifier tid(n) and belongs to org(); its other fields are empty.

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "tessel_core/bundle.hpp"

namespace tessel_test {

// Fixed identifiers for hand-made snapshots: decimal digits are valid Crockford digits.
inline tessel_core::EntityId tid(int n) { return *tessel_core::EntityId::parse(fmt::format("01HZZZZZZZ{:016}", n)); }

// The demo's identifiers: its fixed time part, then the counter in base 32.
inline tessel_core::EntityId did(int n) {
  // Writes n in base 32 over the trailing zeros, from right to left. For n = 33 the remainder 1
  // goes last, then 33 / 32 = 1 goes before it, so the text ends in "11"; n = 10 ends in "A", and
  // n = 0 leaves the text as it is. n must not be negative, since its remainder would index
  // outside the digits. An int needs at most 7 digits, so the time part is never reached.
  static constexpr char kDigits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string text = "01J7PX8M000000000000000000";
  for (std::size_t i = text.size(); n != 0; n /= 32) text[--i] = kDigits[n % 32];
  return *tessel_core::EntityId::parse(text);
}

// Made of the same text as tid(1), but as an OrganizationId, so the compiler keeps the two apart.
inline tessel_core::OrganizationId org() {
  return *tessel_core::OrganizationId::parse(fmt::format("01HZZZZZZZ{:016}", 1));
}

// A snapshot of organisation "Org" with every list empty.
inline tessel_core::bundle::DemoBundle empty_bundle() {
  tessel_core::bundle::DemoBundle b;
  // Only the organisation is set; the lists keep their default, empty state for the test to fill.
  b.organization = tessel_core::types::Organization{.id = org(), .name = "Org", .created_at = 0};
  return b;
}

using tessel_core::types::Availability;

// `access` holds the identifiers the role requires. Nothing checks that records with those
// identifiers exist, so a test may leave one dangling.
inline tessel_core::types::Role role(int n, std::string name, std::vector<tessel_core::EntityId> access = {}) {
  // Designated initialisers have to follow the order in which the struct declares its fields, here
  // and in the builders below; a field moved in the struct must be moved here too.
  return tessel_core::types::Role{.id = tid(n),
                                  .organization_id = org(),
                                  .display_name = std::move(name),
                                  .responsibility = "",
                                  .required_access = std::move(access),
                                  .identified_relay = std::nullopt,
                                  .observed_takeover = std::nullopt,
                                  .availability = Availability::available};
}
// Named after its number: "rôle 2".
inline tessel_core::types::Role role(int n, std::vector<tessel_core::EntityId> access) {
  // Passing a name as second argument selects the longer overload, so this does not call itself.
  return role(n, fmt::format("rôle {}", n), std::move(access));
}

// Selected for the dashboard from the start, with no maximum delay and no validation owner; a test
// that needs either sets it on the returned value.
inline tessel_core::types::Capability capability(int n, std::string name,
                                                 tessel_core::expr::DependencyExpr dependency) {
  return tessel_core::types::Capability{.id = tid(n),
                                        .organization_id = org(),
                                        .name = std::move(name),
                                        .expected_result = "",
                                        .quality_level = "",
                                        .max_delay_secs = std::nullopt,
                                        .validation_owner_role_id = std::nullopt,
                                        .dependency = std::move(dependency),
                                        .selected_for_dashboard = true,
                                        .created_at = 0,
                                        .updated_at = 0};
}
// For tests that look at the dependency alone: number 4 is named "capacité 4".
inline tessel_core::types::Capability capability(int n, tessel_core::expr::DependencyExpr dependency) {
  return capability(n, fmt::format("capacité {}", n), std::move(dependency));
}

// The subject may be the identifier of any kind of record. Source, exercise, reviewer and protocol
// are absent, so a test about a supported proof has to fill them in.
inline tessel_core::types::Proof proof(int n, tessel_core::types::ProofStatus status,
                                       const tessel_core::EntityId& subject) {
  return tessel_core::types::Proof{.id = tid(n),
                                   .organization_id = org(),
                                   .status = status,
                                   .subject_id = subject,
                                   .source_id = std::nullopt,
                                   .exercise_id = std::nullopt,
                                   .reviewer_role_id = std::nullopt,
                                   .protocol = std::nullopt,
                                   .observed_at = 0,
                                   .content_hash = std::nullopt,
                                   .limits = ""};
}

// A technical record that a capability's DependencyExpr can refer to, not the expression itself.
// It is available and not critical unless the test says otherwise.
inline tessel_core::types::TechnicalDependency dependency(int n, std::string name,
                                                          Availability a = Availability::available) {
  return tessel_core::types::TechnicalDependency{.id = tid(n),
                                                 .organization_id = org(),
                                                 .name = std::move(name),
                                                 .service_or_machine_or_vendor = "",
                                                 .licence = std::nullopt,
                                                 .authorization_note = std::nullopt,
                                                 .critical = false,
                                                 .availability = a};
}
// Always available; to set another availability, use the overload that takes a name.
inline tessel_core::types::TechnicalDependency dependency(int n) {
  return dependency(n, fmt::format("dépendance {}", n));
}

// The locator is empty and there is no content hash, so the record points to no real file.
inline tessel_core::types::Document document(int n, std::string name, Availability a = Availability::available) {
  return tessel_core::types::Document{.id = tid(n),
                                      .organization_id = org(),
                                      .name = std::move(name),
                                      .locator = "",
                                      .content_hash = std::nullopt,
                                      .availability = a};
}
inline tessel_core::types::Document document(int n) { return document(n, fmt::format("document {}", n)); }

// Has no form with a number alone, unlike documents and assets: the name is always given.
inline tessel_core::types::KnowHow know_how(int n, std::string name, Availability a = Availability::available) {
  return tessel_core::types::KnowHow{.id = tid(n),
                                     .organization_id = org(),
                                     .name = std::move(name),
                                     .method = "",
                                     .decisions = "",
                                     .exceptions = "",
                                     .examples = "",
                                     .conditions_of_use = "",
                                     .availability = a};
}

// Kind, locator and version are left as empty strings rather than absent values.
inline tessel_core::types::DigitalAsset asset(int n, std::string name, Availability a = Availability::available) {
  return tessel_core::types::DigitalAsset{.id = tid(n),
                                          .organization_id = org(),
                                          .name = std::move(name),
                                          .kind = "",
                                          .locator = "",
                                          .version = "",
                                          .availability = a};
}
// Number 7 is named "actif 7" and is available.
inline tessel_core::types::DigitalAsset asset(int n) { return asset(n, fmt::format("actif {}", n)); }

}  // namespace tessel_test
