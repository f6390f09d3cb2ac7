#include "tessel_core/ids.hpp"

#include <gtest/gtest.h>

#include <array>

using tessel_core::EntityId;
using tessel_core::OrganizationId;
using tessel_core::ids::parse_ulid;

namespace {

struct UlidCase {
  std::string input;
  bool accepted;
  std::string canonical;
};

TEST(ParseUlid, AcceptsAndRefusesTexts) {
  const UlidCase cases[] = {
      {"01HZX3K6Q8W9ABCDEFGHJKMNPQ", true, "01HZX3K6Q8W9ABCDEFGHJKMNPQ"},
      {"01hzx3k6q8w9abcdefghjkmnpq", true, "01HZX3K6Q8W9ABCDEFGHJKMNPQ"},
      {"01HzX3k6Q8w9AbCdEfGhJkMnPq", true, "01HZX3K6Q8W9ABCDEFGHJKMNPQ"},
      {"7ZZZZZZZZZZZZZZZZZZZZZZZZZ", true, "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"},
      {"8ZZZZZZZZZZZZZZZZZZZZZZZZZ", false, ""},
      {"01HZX3K6Q8W9ABCDEFGHJKMNPI", false, ""},  // I is not in the alphabet
      {"01HZX3K6Q8W9ABCDEFGHJKMNPL", false, ""},
      {"01HZX3K6Q8W9ABCDEFGHJKMNPO", false, ""},
      {"01HZX3K6Q8W9ABCDEFGHJKMNPU", false, ""},
      {"01HZX3K6Q8W9ABCDEF-HJKMNPQ", false, ""},
      {"01HZX3K6Q8W9ABCDEF HJKMNPQ", false, ""},
      {"01HZX3K6Q8W9ABCDEFGHJKMNP", false, ""},    // 25
      {"01HZX3K6Q8W9ABCDEFGHJKMNPQR", false, ""},  // 27
      {" 01HZX3K6Q8W9ABCDEFGHJKMNPQ", false, ""},
      {"01HZX3K6Q8W9ABCDEFGHJKMNPQ ", false, ""},
      {"01HZX3K6Q8W9ABCDEFGHJKMNé", false, ""},  // 26 bytes, 25 characters
      {"", false, ""},
  };
  for (const auto& c : cases) {
    auto result = parse_ulid(c.input);
    ASSERT_EQ(result.has_value(), c.accepted) << c.input;
    if (c.accepted) {
      EXPECT_EQ(*result, c.canonical);
      EXPECT_EQ(parse_ulid(*result).value(), c.canonical);
    } else {
      EXPECT_EQ(result.error().text(), "identifiant ULID invalide (26 caractères attendus) : " + c.input);
    }
  }
}

// Each byte class at each place of the text: accepted ones are upper-cased, refused ones refuse
// the whole text wherever they stand.
TEST(ParseUlid, ChecksEveryPlace) {
  const std::string base = "01HZX3K6Q8W9ABCDEFGHJKMNPQ";
  struct ByteCase {
    char byte;
    char canonical;  // 0: refused
  };
  const ByteCase bytes[] = {
      {'0', '0'}, {'9', '9'}, {'A', 'A'}, {'Z', 'Z'}, {'a', 'A'}, {'z', 'Z'},  {'h', 'H'},  {'/', 0},    {':', 0},
      {'@', 0},   {'[', 0},   {'`', 0},   {'{', 0},   {'I', 0},   {'L', 0},    {'O', 0},    {'U', 0},    {'i', 0},
      {'l', 0},   {'o', 0},   {'u', 0},   {'\0', 0},  {' ', 0},   {'\x80', 0}, {'\xC3', 0}, {'\xFF', 0},
  };
  for (std::size_t place = 1; place < base.size(); ++place) {
    for (const auto& b : bytes) {
      std::string input = base;
      input[place] = b.byte;
      auto result = parse_ulid(input);
      ASSERT_EQ(result.has_value(), b.canonical != 0) << "place " << place << " byte " << static_cast<int>(b.byte);
      if (result) {
        std::string expected = base;
        expected[place] = b.canonical;
        EXPECT_EQ(*result, expected);
      }
    }
  }
}

tessel_core::ids::Sources fixed_sources(std::chrono::system_clock::time_point t, std::uint8_t fill) {
  return {[t] { return t; }, [fill](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), fill); }};
}

TEST(NewUlid, CarriesClockTimeAndRandomBits) {
  using namespace std::chrono;
  // 2024-01-01T00:00:00.123Z
  tessel_core::ids::ScopedSources scoped(fixed_sources(system_clock::time_point(milliseconds(1704067200123)), 0xFF));
  auto id = EntityId::generate();
  EXPECT_EQ(parse_ulid(id.str()).value(), id.str());
  // Time part 1704067200123 = 0x018CC251F77B; random bits all ones.
  EXPECT_EQ(id.str(), "01HK153X3VZZZZZZZZZZZZZZZZ");
  EXPECT_EQ(tessel_core::ids::now_ts(), 1704067200);
}

TEST(NewUlid, ClockBefore1970GivesZeroTime) {
  using namespace std::chrono;
  tessel_core::ids::ScopedSources scoped(fixed_sources(system_clock::time_point(seconds(-5)), 0));
  EXPECT_EQ(tessel_core::ids::now_ts(), 0);
  EXPECT_EQ(EntityId::generate().str(), std::string(26, '0'));
}

// Records are built by default before their identifiers are read into them: the default
// identifier is the nil one, and it reads neither the clock nor the random source.
TEST(NewUlid, DefaultIdentifierDrawsNothing) {
  int reads = 0;
  tessel_core::ids::ScopedSources scoped(tessel_core::ids::Sources{
      [&] {
        ++reads;
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(1704067200123));
      },
      [&](std::span<std::uint8_t> out) {
        ++reads;
        std::fill(out.begin(), out.end(), std::uint8_t{0xFF});
      }});
  EXPECT_EQ(EntityId().str(), std::string(26, '0'));
  EXPECT_EQ(OrganizationId().str(), std::string(26, '0'));
  EXPECT_EQ(reads, 0);
  // Nor do they count as made: the next identifier is the source's draw as it is.
  EXPECT_EQ(EntityId::generate().str(), "01HK153X3VZZZZZZZZZZZZZZZZ");
}

// Within one millisecond an identifier sorts after the one made before it, whatever the random
// source draws; the next millisecond takes the draw as it is.
TEST(NewUlid, SortsAfterThePreviousOneOfTheSameMillisecond) {
  using namespace std::chrono;
  std::int64_t ms = 1704067200123;
  std::uint8_t fill = 0x80;
  tessel_core::ids::ScopedSources scoped(
      tessel_core::ids::Sources{[&] { return system_clock::time_point(milliseconds(ms)); },
                                [&](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), fill); }});
  const auto first = EntityId::generate();
  const auto same_draw = EntityId::generate();
  fill = 0x01;
  const auto smaller_draw = EntityId::generate();
  EXPECT_LT(first, same_draw);
  EXPECT_LT(same_draw, smaller_draw);
  EXPECT_EQ(smaller_draw.str().substr(0, 10), first.str().substr(0, 10));  // the clock's time part

  ms += 1;
  const auto next_millisecond = EntityId::generate();
  EXPECT_EQ(next_millisecond.str(), "01HK153X3W040G2081040G2081");  // the draw of 0x01 bytes as it is
}

// Swapping the sources starts afresh, so a test's identifiers do not depend on the tests before it.
TEST(NewUlid, FreshSourcesForgetThePreviousIdentifier) {
  using namespace std::chrono;
  const auto at = system_clock::time_point(milliseconds(1704067200123));
  std::string once;
  {
    tessel_core::ids::ScopedSources scoped(fixed_sources(at, 0x00));
    once = EntityId::generate().str();
  }
  tessel_core::ids::ScopedSources again(fixed_sources(at, 0x00));
  EXPECT_EQ(EntityId::generate().str(), once);
}

TEST(NewUlid, RealSourcesGiveDistinctIds) { EXPECT_NE(EntityId::generate(), EntityId::generate()); }

TEST(EntityIdParse, KeepsCanonicalTextAndOrdersByText) {
  auto a = EntityId::parse("01hzx3k6q8w9abcdefghjkmnpq").value();
  auto b = EntityId::parse("01HZX3K6Q8W9ABCDEFGHJKMNPR").value();
  EXPECT_EQ(a.str(), "01HZX3K6Q8W9ABCDEFGHJKMNPQ");
  EXPECT_LT(a, b);
  EXPECT_FALSE(EntityId::parse("nope").has_value());
}

TEST(Sha256Bytes, KnownDigests) {
  EXPECT_EQ(tessel_core::ids::sha256_bytes(""),
            "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(tessel_core::ids::sha256_bytes("abc"),
            "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(tessel_core::ids::sha256_bytes(std::string(1000, 'x')).size(), 71u);
}

}  // namespace
