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
      {"\u00A0note\u00A0", "note"},  // NBSP
      {"\u202Fnote\u3000", "note"},  // narrow NBSP, ideographic space
      {"\u2028\u2029\u0085x", "x"},
      {"à", "à"},  // C3 A0: A0 alone is not NBSP
      {"déjà", "déjà"},
      {"\u200Bx", "\u200Bx"},  // zero width space is not White_Space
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

// Every length, and each way a sequence is broken: the length of the valid sequence, else how
// many bytes a lossy conversion replaces by one U+FFFD.
TEST(Utf8, SequenceLengthAndBrokenPrefix) {
  struct Case {
    std::string bytes;
    std::size_t length;
    std::size_t prefix;
  };
  const Case cases[] = {
      {"a", 1, 1},
      {"\xC3\xA9", 2, 2},          // é
      {"\xE2\x80\x94", 3, 3},      // —
      {"\xF0\x9F\x98\x80", 4, 4},  // 😀
      {"\xF4\x8F\xBF\xBF", 4, 4},  // U+10FFFF
      {"\x80", 0, 1},              // a lone continuation byte
      {"\xC0\xAF", 0, 1},          // overlong two bytes
      {"\xE0\x9F\xBF", 0, 1},      // overlong three bytes
      {"\xF0\x8F\xBF\xBF", 0, 1},  // overlong four bytes
      {"\xED\xA0\x80", 0, 1},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 1},  // past U+10FFFF
      {"\xF5\x80", 0, 1},
      {"\xE2\x82", 0, 2},  // cut short by the end
      {"\xF0\x9F\x98", 0, 3},
      {"\xE2\x82"
       "a",
       0, 2},  // broken by an ASCII byte
      {"\xF0\x9F\x41", 0, 2},
  };
  for (const auto& c : cases) {
    std::size_t prefix = 0;
    EXPECT_EQ(utf8_length(c.bytes.data(), c.bytes.data() + c.bytes.size(), prefix), c.length) << c.bytes;
    if (c.length == 0) {
      EXPECT_EQ(prefix, c.prefix) << c.bytes;
    }
    EXPECT_EQ(valid_utf8(c.bytes), c.length == c.bytes.size()) << c.bytes;
  }
}

TEST(Utf8, ValidityPastTheAsciiRuns) {
  EXPECT_TRUE(valid_utf8(""));
  EXPECT_TRUE(valid_utf8("plain ascii, longer than eight bytes"));
  EXPECT_TRUE(valid_utf8("eight by\xC3\xA9tes then é and 😀 at the end"));
  EXPECT_FALSE(valid_utf8("sixteen bytes ok\xFF"));
  EXPECT_FALSE(valid_utf8("eight by\xC3"));
}

TEST(Utf8, ReplacesEachBrokenSequenceOnce) {
  EXPECT_EQ(replace_invalid_utf8("déjà"), "déjà");
  EXPECT_EQ(replace_invalid_utf8("a\xE2\x82"
                                 "b\xFF\xFE"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(replace_invalid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, EncodesEveryLength) {
  std::string out;
  for (char32_t cp : {U'a', U'\u00E9', U'\u2014', U'\U0001F600', U'\U0010FFFF'}) append_utf8(out, cp);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
}

TEST(Utf8, CodePointHelpersReadInvalidBytesAsReplacement) {
  // Each invalid byte is one U+FFFD for the code-point helpers, a broken sequence included.
  EXPECT_EQ(to_lower("A\xE2\x82Z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xFF\xC2\xA0"), "x\xFF");
}
