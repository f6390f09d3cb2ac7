#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text helpers on code points: French texts carry NBSP and accented capitals, which byte-wise
// helpers get wrong. Also the one UTF-8 decoder of the code base: the JSON reader's hot path
// inlines it, so it lives here in full.
namespace tessel_core::unicode {

// --- UTF-8 bytes -----------------------------------------------------------------------------

// Length of the valid UTF-8 sequence at p (1 to 4 bytes), or 0 when the bytes there start none:
// overlong forms, surrogates, code points past U+10FFFF and sequences cut short by `end` are
// invalid. For invalid bytes, `prefix` is how many of them begin a sequence before a byte breaks
// it (at least 1): a lossy conversion replaces those by one U+FFFD.
inline std::size_t utf8_length(const char* p, const char* end, std::size_t& prefix) {
  const auto lead = static_cast<unsigned char>(*p);
  prefix = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char lo = 0x80;  // the range of the second byte; later ones are 80..BF
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  const auto room = static_cast<std::size_t>(end - p);
  for (std::size_t k = 1; k < length; ++k, lo = 0x80, hi = 0xBF) {
    if (k >= room) return 0;
    const auto c = static_cast<unsigned char>(p[k]);
    if (c < lo || c > hi) return 0;
    prefix = k + 1;
  }
  return length;
}

inline std::size_t utf8_length(const char* p, const char* end) {
  std::size_t prefix = 0;
  return utf8_length(p, end, prefix);
}

// Whether the byte continues a sequence rather than starting a character.
constexpr bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The number of characters (code points) of a valid UTF-8 text.
std::size_t character_count(std::string_view text);

// Whether the bytes are valid UTF-8; texts from outside pass this before any dump().
bool valid_utf8(std::string_view bytes);

// The bytes with every invalid part replaced by U+FFFD, one per broken sequence.
std::string replace_invalid_utf8(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t cp);

// --- code points -----------------------------------------------------------------------------

// The text without leading and trailing White_Space code points.
std::string_view trim_white_space(std::string_view text);

// Empty once White_Space is trimmed.
bool is_blank(std::string_view text);

// Full Unicode lower-casing (İ becomes i + combining dot, a final Σ becomes ς).
std::string to_lower(std::string_view text);

}  // namespace tessel_core::unicode
