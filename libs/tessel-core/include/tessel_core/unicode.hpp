#pragma once

#include <string>
#include <string_view>

// Text helpers on code points: French texts carry NBSP and accented capitals, which byte-wise
// helpers get wrong.
namespace tessel_core::unicode {

// Whether the code point has the Unicode White_Space property.
bool is_white_space(char32_t cp);

// The text without leading and trailing White_Space code points.
std::string_view trim_white_space(std::string_view text);

// Empty once White_Space is trimmed.
bool is_blank(std::string_view text);

// Full Unicode lower-casing (İ becomes i + combining dot, a final Σ becomes ς).
std::string to_lower(std::string_view text);

}  // namespace tessel_core::unicode
