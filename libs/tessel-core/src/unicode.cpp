/*
 * Validates, repairs, trims, counts and lowercases UTF-8 text. Trimming and lowercasing step
 * through the text with a tolerant decoder that turns a bad byte into U+FFFD and moves on, so
 * malformed input cannot stall them. Validation and repair instead use utf8_length directly and
 * treat a length of 0 as invalid. Case and category data come from utf8proc, while white space is
 * a fixed list of code points.
 */
#include "tessel_core/unicode.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tessel_core::unicode {

namespace {

// Decodes the code point at `pos`; invalid bytes decode as U+FFFD one byte long.
char32_t decode(std::string_view text, std::size_t pos, std::size_t& length) {
  const char* p = text.data() + pos;
  length = utf8_length(p, text.data() + text.size());
  // Goes through unsigned char first, since a plain char may be signed and a byte such as 0xC3
  // would otherwise be sign-extended.
  const auto byte = [p](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(p[i])); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      // For the bytes C3 A9, 0x03 shifted left by 6 gives 0xC0, and 0x29 completes it to 0xE9,
      // which is é.
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    case 4:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    default:
      // A length of at least 1 keeps callers' loops advancing past bad bytes.
      length = 1;
      return U'\uFFFD';
  }
}

// The start of the character that ends just before `pos`, not before `floor`.
std::size_t previous_start(std::string_view text, std::size_t pos, std::size_t floor) {
  // Needs pos to be greater than floor, otherwise the subtraction could wrap or step below it;
  // both callers check this in their loop condition.
  std::size_t start = pos - 1;
  while (start > floor && is_continuation_byte(text[start])) --start;
  return start;
}

// The mapping tests also catch characters that are not letters by category, such as the circled Ⓐ,
// which has a lowercase form.
bool is_cased(char32_t cp) {
  const auto* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
  return utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)) != static_cast<utf8proc_int32_t>(cp) ||
         utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)) != static_cast<utf8proc_int32_t>(cp) ||
         p->category == UTF8PROC_CATEGORY_LL || p->category == UTF8PROC_CATEGORY_LU ||
         p->category == UTF8PROC_CATEGORY_LT;
}

bool is_case_ignorable(char32_t cp) {
  const auto* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
  switch (p->category) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      return cp == U'\'' || cp == U'.' || cp == U':' || cp == U'\u00B7' || cp == U'\u2019';
  }
}

// Σ is ς when a cased letter precedes it and none follows (ignoring case-ignorable marks).
bool is_final_sigma(std::string_view text, std::size_t pos, std::size_t length) {
  bool cased_before = false;
  // Walks back over ignorable characters to the first one that decides. In ΟΔΟΣ that is the second
  // Ο, so the sigma may be final; a lone Σ finds nothing and becomes σ.
  for (std::size_t i = pos; i > 0;) {
    const std::size_t start = previous_start(text, i, 0);
    std::size_t n = 0;
    char32_t cp = decode(text, start, n);
    if (!is_case_ignorable(cp)) {
      cased_before = is_cased(cp);
      break;
    }
    i = start;
  }
  if (!cased_before) return false;
  for (std::size_t i = pos + length; i < text.size();) {
    std::size_t n = 0;
    char32_t cp = decode(text, i, n);
    if (!is_case_ignorable(cp)) return !is_cased(cp);
    i += n;
  }
  // Reaching the end means nothing but ignorable characters followed, as with the full stop in
  // "ΟΔΟΣ.".
  return true;
}

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

// Counts code points by skipping continuation bytes, without validating: é as C3 A9 counts 1,
// while e followed by a combining accent counts 2.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation_byte(c); }));
}

bool valid_utf8(std::string_view bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (true) {
    // Plain ASCII eight bytes at a time: no byte with its high bit set.
    while (end - p >= 8) {
      std::uint64_t word = 0;
      // Copying avoids an unaligned read, and byte order is irrelevant because the mask is the
      // same for each byte.
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      p += 8;
    }
    if (p == end) return true;
    const std::size_t n = utf8_length(p, end);
    if (n == 0) return false;
    p += n;
  }
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p != end) {
    std::size_t prefix = 0;
    if (const std::size_t n = utf8_length(p, end, prefix); n > 0) {
      out.append(p, n);
      p += n;
    } else {
      out += "\xEF\xBF\xBD";
      // On failure the bad prefix is replaced by a single U+FFFD, and progress depends on
      // utf8_length reporting a non-zero prefix.
      p += prefix;
    }
  }
  return out;
}

// For U+20AC the third branch yields E2 82 AC. The value must be a valid code point, as no branch
// checks it.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t n = 0;
    if (!is_white_space(decode(text, start, n))) break;
    start += n;
  }
  std::size_t end = text.size();
  while (end > start) {
    const std::size_t begin = previous_start(text, end, start);
    std::size_t n = 0;
    // The second test stops at stray continuation bytes: for a space followed by 0x80, the space
    // decodes with length 1 but does not reach the end, so nothing is cut.
    if (!is_white_space(decode(text, begin, n)) || begin + n != end) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 0;
    char32_t cp = decode(text, i, n);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    } else if (cp == U'\u0130') {
      // İ lowercases to two code points, i and a combining dot, which the one-to-one
      // utf8proc_tolower cannot return.
      append_utf8(out, U'i');
      append_utf8(out, U'\u0307');
    } else if (cp == U'\u03A3') {
      append_utf8(out, is_final_sigma(text, i, n) ? U'\u03C2' : U'\u03C3');
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
    i += n;
  }
  return out;
}

}  // namespace tessel_core::unicode
