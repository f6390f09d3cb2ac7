#include "tessel_core/unicode.hpp"

#include <gtest/gtest.h>

using namespace tessel_core::unicode;

TEST(Unicode, TrimsWhiteSpaceCodePointsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  a b \t\n", "a b"},
      {"\u00A0note\u00A0", "note"},          // NBSP
      {"\u202Fnote\u3000", "note"},          // narrow NBSP, ideographic space
      {"\u2028\u2029\u0085x", "x"},
      {"à", "à"},                            // C3 A0: A0 alone is not NBSP
      {"déjà", "déjà"},
      {"\u200Bx", "\u200Bx"},                // zero width space is not White_Space
      {"\u00A0\u00A0", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
  EXPECT_TRUE(is_blank("\u00A0 \t"));
  EXPECT_FALSE(is_blank(" à "));
}

TEST(Unicode, LowerCasesWithFullRules) {
  EXPECT_EQ(to_lower("L'EXERCICE A RÉUSSI"), "l'exercice a réussi");
  EXPECT_EQ(to_lower("CRÉATEUR Œuvre ÀÉÎÕÜ"), "créateur œuvre àéîõü");
  EXPECT_EQ(to_lower("İ"), "i\u0307");
  EXPECT_EQ(to_lower("ΟΔΟΣ Σ"), "οδος σ");
}
