#include "tessel_core/ids.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tessel_core::ids {

namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Value of each accepted byte (both cases), -1 for everything else.
constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    auto c = static_cast<unsigned char>(kAlphabet[i]);
    table[c] = static_cast<std::int8_t>(i);
    if (c >= 'A' && c <= 'Z') table[c - 'A' + 'a'] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr auto kDecode = make_decode_table();

// One generator per thread: OpenSSL's CSPRNG, drawn in blocks so that a fresh identifier costs
// a copy rather than a call into the library.
void system_random(std::span<std::uint8_t> out) {
  thread_local std::array<std::uint8_t, 4096> block{};
  thread_local std::size_t used = block.size();
  if (out.size() > block.size()) {
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) std::abort();
    return;
  }
  if (block.size() - used < out.size()) {
    // Without a seeded generator there is no safe identifier to give.
    if (RAND_bytes(block.data(), static_cast<int>(block.size())) != 1) std::abort();
    used = 0;
  }
  std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(used), out.size(), out.begin());
  std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(used), out.size(), std::uint8_t{0});
  used += out.size();
}

Sources& current_sources() {
  static Sources sources{[] { return std::chrono::system_clock::now(); }, system_random};
  return sources;
}

__extension__ using U128 = unsigned __int128;

// The last identifier made, so that one made in the same millisecond sorts after it: journal
// events are read back in the order of their time, then of their identifier.
struct LastIdentifier {
  std::mutex mutex;
  bool made = false;
  std::uint64_t time_part = 0;
  U128 value = 0;
};

LastIdentifier& last_identifier() {
  static LastIdentifier last;
  return last;
}

void forget_last_identifier() {
  auto& last = last_identifier();
  std::lock_guard lock(last.mutex);
  last.made = false;
}

// The value itself, or one past the last identifier's when it would not sort after it.
U128 after_last(std::uint64_t time_part, U128 value) {
  auto& last = last_identifier();
  std::lock_guard lock(last.mutex);
  if (last.made && last.time_part == time_part && value <= last.value) value = last.value + 1;
  last.made = true;
  last.time_part = time_part;
  last.value = value;
  return value;
}

// Canonical character of each accepted byte, 0 for everything else.
constexpr std::array<char, 256> make_canonical_table() {
  std::array<char, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    if (kDecode[c] >= 0) table[c] = kAlphabet[static_cast<std::size_t>(kDecode[c])];
  }
  return table;
}
constexpr auto kCanonical = make_canonical_table();

// Whether all 16 bytes from `p` are canonical characters: digits and upper-case letters other
// than I, L, O and U.
bool canonical_block(const char* p) {
  using Block = unsigned char __attribute__((vector_size(16)));
  Block x;
  std::memcpy(&x, p, sizeof x);
  const Block digit = x - '0' <= 9;  // unsigned: bytes below '0' wrap round to large values
  const Block letter = x - 'A' <= 25;
  const Block refused = (x == 'I') | (x == 'L') | (x == 'O') | (x == 'U');
  const Block ok = (digit | letter) & ~refused;  // all bits set where canonical
  std::uint64_t halves[2];
  std::memcpy(halves, &ok, sizeof halves);
  return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

}  // namespace

bool canonicalize_ulid(std::string_view text, std::span<char, kUlidLength> out) {
  if (text.size() != kUlidLength) return false;
  if (kDecode[static_cast<unsigned char>(text[0])] > 7) return false;
  // Stored identifiers are already canonical: two overlapping blocks of 16 bytes check that.
  if (canonical_block(text.data()) && canonical_block(text.data() + kUlidLength - 16)) {
    std::memcpy(out.data(), text.data(), kUlidLength);
    return true;
  }
  for (std::size_t i = 0; i < kUlidLength; ++i) {
    const char k = kCanonical[static_cast<unsigned char>(text[i])];
    if (k == 0) return false;
    out[i] = k;
  }
  return true;
}

std::expected<std::string, CoreError> parse_ulid(std::string_view text) {
  std::string canonical(kUlidLength, '0');
  if (!canonicalize_ulid(text, std::span<char, kUlidLength>(canonical.data(), kUlidLength))) {
    return std::unexpected(CoreError::invalid_id(std::string(text)));
  }
  return canonical;
}

std::chrono::system_clock::time_point clock_now() { return current_sources().clock(); }

std::int64_t now_ts() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(clock_now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

void new_ulid(std::span<char, kUlidLength> out) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_now().time_since_epoch()).count();
  std::uint64_t time_part = ms < 0 ? 0 : static_cast<std::uint64_t>(ms) & ((std::uint64_t{1} << 48) - 1);
  std::array<std::uint8_t, 10> random{};
  current_sources().random(random);

  // 128 bits: 48 bits of time, then 80 random bits; 26 digits of 5 bits, most significant first.
  U128 value = static_cast<U128>(time_part) << 80;
  for (std::size_t i = 0; i < 10; ++i) value |= static_cast<U128>(random[i]) << (8 * (9 - i));
  value = after_last(time_part, value);
  for (std::size_t c = 0; c < kUlidLength; ++c) {
    out[c] = kAlphabet[static_cast<std::size_t>((value >> (125 - 5 * c)) & 31U)];
  }
}

std::string sha256_bytes(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "sha256:";
  out.reserve(71);
  for (unsigned char b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

ScopedSources::ScopedSources(Sources replacement) : previous_(current_sources()) {
  auto& current = current_sources();
  if (replacement.clock) current.clock = std::move(replacement.clock);
  if (replacement.random) current.random = std::move(replacement.random);
  forget_last_identifier();
}

ScopedSources::~ScopedSources() {
  current_sources() = std::move(previous_);
  forget_last_identifier();
}

}  // namespace tessel_core::ids
