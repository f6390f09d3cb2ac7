#pragma once

// Identifiers and an empty snapshot for tests that build small dossiers by hand.
#include <fmt/format.h>

#include <string>

#include "tessel_core/bundle.hpp"

namespace snapshot_fixtures {

// Fixed identifiers for hand-made snapshots: decimal digits are valid Crockford digits.
inline tessel_core::EntityId tid(int n) { return *tessel_core::EntityId::parse(fmt::format("01HZZZZZZZ{:016}", n)); }

// The demo's identifiers: its fixed time part, then the counter in base 32.
inline tessel_core::EntityId did(int n) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string text = "01J7PX8M000000000000000000";
  for (std::size_t i = text.size(); n != 0; n /= 32) text[--i] = kDigits[n % 32];
  return *tessel_core::EntityId::parse(text);
}

inline tessel_core::OrganizationId org() {
  return *tessel_core::OrganizationId::parse(fmt::format("01HZZZZZZZ{:016}", 1));
}

// A snapshot of organisation "Org" with every list empty.
inline tessel_core::bundle::DemoBundle empty_bundle() {
  tessel_core::bundle::DemoBundle b;
  b.organization = tessel_core::types::Organization{.id = org(), .name = "Org", .created_at = 0};
  return b;
}

}  // namespace snapshot_fixtures
