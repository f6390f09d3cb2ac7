#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "tessel_core/error.hpp"

namespace tessel_core::ids {

// Canonical ULID text (26 upper-case Crockford base 32 characters, first one 0–7),
// or InvalidId holding the input unchanged.
[[nodiscard]] std::expected<std::string, CoreError> parse_ulid(std::string_view text);

inline constexpr std::size_t kUlidLength = 26;

// The same rule, writing the canonical form into `out`: false, with `out` unspecified, when
// `text` is no ULID. Identifiers are read by the thousand; this one needs no allocation.
[[nodiscard]] bool canonicalize_ulid(std::string_view text, std::span<char, kUlidLength> out);

// Whole seconds since 1970 UTC; 0 for a clock set before 1970.
[[nodiscard]] std::int64_t now_ts();

// "sha256:" followed by the 64 lower-case hexadecimal digits of the digest.
[[nodiscard]] std::string sha256_bytes(std::string_view bytes);

// Writes a fresh ULID text: the clock in milliseconds, then 80 random bits; within one millisecond,
// each one sorts after the one made before it.
void new_ulid(std::span<char, kUlidLength> out);

// The clock and the random source, the only outside state the domain reads.
// Tests swap them through ScopedSources.
struct Sources {
  std::function<std::chrono::system_clock::time_point()> clock;
  std::function<void(std::span<std::uint8_t>)> random;
};

[[nodiscard]] std::chrono::system_clock::time_point clock_now();

class ScopedSources {
 public:
  explicit ScopedSources(Sources replacement);
  ~ScopedSources();
  ScopedSources(const ScopedSources&) = delete;
  ScopedSources& operator=(const ScopedSources&) = delete;

 private:
  Sources previous_;
};

// Identifier types: one ULID text, compared and ordered byte by byte. The text is held in
// place: a snapshot holds tens of thousands of identifiers, and none needs an allocation.
template <class Tag>
class BasicId {
 public:
  // No identifier yet: the nil one, 26 zeros. Every record read is built by default before its
  // identifiers are read into it, so the default draws nothing; a record made in code takes a
  // fresh identifier from generate().
  BasicId() { text_.fill('0'); }

  [[nodiscard]] static BasicId generate() {
    BasicId id{Unset{}};
    new_ulid(id.text_);
    return id;
  }
  [[nodiscard]] static std::expected<BasicId, CoreError> parse(std::string_view text) {
    BasicId id{Unset{}};
    if (!canonicalize_ulid(text, id.text_)) return std::unexpected(CoreError::invalid_id(std::string(text)));
    return id;
  }

  [[nodiscard]] std::string str() const { return std::string(view()); }
  [[nodiscard]] std::string_view view() const { return std::string_view(text_.data(), text_.size()); }

  friend bool operator==(const BasicId&, const BasicId&) = default;
  friend std::strong_ordering operator<=>(const BasicId& a, const BasicId& b) {
    return a.view().compare(b.view()) <=> 0;
  }
  friend std::ostream& operator<<(std::ostream& os, const BasicId& id) { return os << id.view(); }

 private:
  struct Unset {};
  explicit BasicId(Unset) {}
  std::array<char, kUlidLength> text_;
};

}  // namespace tessel_core::ids

namespace tessel_core {
struct EntityIdTag;
struct OrganizationIdTag;
using EntityId = ids::BasicId<EntityIdTag>;
using OrganizationId = ids::BasicId<OrganizationIdTag>;
}  // namespace tessel_core

template <class Tag>
struct std::hash<tessel_core::ids::BasicId<Tag>> {
  std::size_t operator()(const tessel_core::ids::BasicId<Tag>& id) const noexcept {
    return std::hash<std::string_view>{}(id.view());
  }
};
