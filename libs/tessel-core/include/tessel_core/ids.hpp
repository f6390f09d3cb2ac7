#pragma once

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

// The same rule applied to `text` itself: true once it holds the canonical form; false with
// `text` left unchanged when it is no ULID. Spares identifiers read by the thousand a copy.
[[nodiscard]] bool canonicalize_ulid(std::string& text);

// Whole seconds since 1970 UTC; 0 for a clock set before 1970.
[[nodiscard]] std::int64_t now_ts();

// "sha256:" followed by the 64 lower-case hexadecimal digits of the digest.
[[nodiscard]] std::string sha256_bytes(std::string_view bytes);

// A fresh ULID text: the clock in milliseconds, then 80 random bits.
[[nodiscard]] std::string new_ulid();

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

// Identifier types: one ULID text, compared and ordered byte by byte.
template <class Tag>
class BasicId {
 public:
  // The default value is a fresh identifier.
  BasicId() : text_(new_ulid()) {}

  [[nodiscard]] static BasicId generate() { return BasicId(); }
  [[nodiscard]] static std::expected<BasicId, CoreError> parse(std::string text) {
    if (!canonicalize_ulid(text)) return std::unexpected(CoreError::invalid_id(std::move(text)));
    return BasicId(Canonical{}, std::move(text));
  }

  const std::string& str() const { return text_; }

  friend bool operator==(const BasicId&, const BasicId&) = default;
  friend std::strong_ordering operator<=>(const BasicId& a, const BasicId& b) { return a.text_.compare(b.text_) <=> 0; }
  friend std::ostream& operator<<(std::ostream& os, const BasicId& id) { return os << id.text_; }

 private:
  struct Canonical {};
  BasicId(Canonical, std::string text) : text_(std::move(text)) {}
  std::string text_;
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
    return std::hash<std::string>{}(id.str());
  }
};
