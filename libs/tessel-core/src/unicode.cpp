#include "tessel_core/unicode.hpp"

#include <utf8proc.h>

namespace tessel_core::unicode {

namespace {

// Decodes the code point at `pos`; invalid bytes decode as U+FFFD one byte long.
char32_t decode(std::string_view text, std::size_t pos, std::size_t& length) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                            static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  if (n <= 0) {
    length = 1;
    return U'\uFFFD';
  }
  length = static_cast<std::size_t>(n);
  return static_cast<char32_t>(cp);
}

void append(std::string& out, char32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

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
  for (std::size_t i = pos; i > 0;) {
    std::size_t start = i - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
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
  return true;
}

}  // namespace

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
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
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t n = 0;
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
      append(out, U'i');
      append(out, U'\u0307');
    } else if (cp == U'\u03A3') {
      append(out, is_final_sigma(text, i, n) ? U'\u03C2' : U'\u03C3');
    } else {
      append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
    i += n;
  }
  return out;
}

}  // namespace tessel_core::unicode
