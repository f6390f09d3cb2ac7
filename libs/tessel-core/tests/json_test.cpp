/*
 * Checks the JSON reader, the writer and their helpers against exact texts and exact error
 * messages. A small record is described to the library through trait specialisations, and one
 * compact reference text of it, kValid, is reordered, respelled or given another field value to
 * make many of the record cases. Writing is judged byte for byte; reading is judged by comparing
 * records, or messages that end in a line and a column. The trait specialisations come before the
 * tests because they must be declared before the first read or write that needs them. The later
 * tests turn to free-form values, string scanning, enums taken from an already read value, and
 * compact texts.
 */
#include "tessel_core/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessel_core/unicode.hpp"

namespace json = tessel_core::json;
using tessel_core::EntityId;

namespace {

// The default values 0, 1 and 2 matter: they are the positions in the name table below, and the
// enum test prints them back as numbers.
enum class Colour { red, green, blue };

// One record that mixes an id, a string, signed and unsigned integers of two widths, a flag, an
// optional, a list and an enum, so that each kind of mismatch in the error table has a field to
// fail on.
struct Sample {
  EntityId id;
  std::string name;
  std::int64_t at = 0;
  std::uint32_t count = 0;
  bool active = false;
  std::optional<EntityId> owner;
  std::vector<EntityId> refs;
  Colour colour = Colour::red;
  // Memberwise equality lets a single comparison cover the whole record, so a field that was read
  // wrongly cannot go unnoticed.
  friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace

// A specialisation must be declared in a scope that encloses the primary template, which is why
// the unnamed namespace is closed before it and opened again after.
template <>
struct json::EnumTraits<Colour> {
  // The order has to follow the enumerators: "green" sits at index 1 and is read as the enumerator
  // of value 1. The same order shows in the list of expected names in the error messages.
  static constexpr std::array<std::string_view, 3> names{"red", "green", "blue"};
};

template <>
struct json::RecordTraits<Sample> {
  // This name appears in messages such as "expected struct Sample", so changing it changes the
  // expected texts.
  static constexpr std::string_view name = "Sample";
  // Unknown keys are skipped together with their values instead of being refused. The tests that
  // add keys such as "names", "x" or "unknown" depend on this.
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<Sample>> fields() {
    // The table is static because the returned span only points at it. Its order is also a
    // contract: it fixes the order of written keys, the place of each element in the array form,
    // and which missing field is named first.
    static constexpr FieldDef<Sample> f[] = {
        field<&Sample::id>("id"),       field<&Sample::name>("name"),     field<&Sample::at>("at"),
        field<&Sample::count>("count"), field<&Sample::active>("active"), field<&Sample::owner>("owner"),
        field<&Sample::refs>("refs"),   field<&Sample::colour>("colour"),
    };
    return f;
  }
};

namespace {

// Two valid 26-character ids that differ only in their last character, so mixing up the id and the
// reference would break equality.
constexpr const char* kId = "01HZX3K6Q8W9ABCDEFGHJKMNPQ";
constexpr const char* kId2 = "01HZX3K6Q8W9ABCDEFGHJKMNPR";

// Compact, in field order and with the absent owner spelled as null, which is the exact form the
// writer gives. It is 146 bytes long: the id value ends at column 34, the name at 45 and the
// closing brace is the last byte. The columns in the error table follow from these lengths, so
// editing this text moves them.
const std::string kValid = std::string(R"({"id":")") + kId +
                           R"(","name":"n","at":-5,"count":7,"active":true,"owner":null,"refs":[")" + kId2 +
                           R"("],"colour":"green"})";

TEST(JsonWrite, CompactDeclarationOrderAndNulls) {
  auto sample = json::read<Sample>(kValid).value();
  // Reading and writing back must give the same bytes, which also shows that an empty optional is
  // written as null and not left out.
  EXPECT_EQ(json::write(sample), kValid);
  // Keys in another order give the same record and the same written text.
  std::string shuffled = std::string(R"({"colour":"green","refs":[")") + kId2 +
                         R"("],"active":true,"count":7,"at":-5,"name":"n","id":")" + kId + R"("})";
  EXPECT_EQ(json::write(json::read<Sample>(shuffled).value()), kValid);
}

TEST(JsonWrite, EscapesOnlyWhatMustBe) {
  EXPECT_EQ(json::write(std::string("a\nb\"c\\ é « » — → / \x7f \x01 \b\f\r\t")),
            "\"a\\nb\\\"c\\\\ é « » — → / \x7f \\u0001 \\b\\f\\r\\t\"");
}

// Keys are recognised whatever their spelling in the text: spaced out, escaped, or next to
// unknown keys that share a field name's first letters.
TEST(JsonRead, KeysInAnyFormReadTheSame) {
  const Sample expected = json::read<Sample>(kValid).value();
  const std::string id = std::string("\"") + kId + "\"";
  const std::string refs = std::string("[\"") + kId2 + "\"]";
  const std::string texts[] = {
      "{ \"id\" : " + id + " , \"name\" : \"n\" ,\"at\":-5,\"count\":7,\"active\":true,\"owner\":null,\"refs\":" +
          refs + ",\"colour\":\"green\" }",
      "{\n\t\"id\":" + id + ",\r\n\"name\":\"n\",\"at\":-5,\"count\":7,\"active\":true,\"owner\":null,\"refs\":" +
          refs + ",\"colour\":\"green\"\n}",
      "{\"\\u0069d\":" + id + ",\"n\\u0061me\":\"n\",\"at\":-5,\"count\":7,\"active\":true,\"owner\":null,\"refs\":" +
          refs + ",\"colour\":\"green\"}",
      "{\"id\":" + id +
          ",\"name\\\"\":0,\"nam\":1,\"names\":2,\"name\":\"n\",\"name2\":3,\"at\":-5,\"count\":7,\"active\":true," +
          "\"refs\":" + refs + ",\"colour\":\"green\"}",
      "{\"colour\":\"green\",\"id\":" + id + ",\"name\":\"n\",\"refs\":" + refs +
          ",\"at\":-5,\"count\":7,\"owner\":null,\"active\":true}",
  };
  for (const auto& text : texts) {
    auto read = json::read<Sample>(text);
    // The message after << is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(read.has_value()) << text << " -> " << read.error().message;
    EXPECT_EQ(*read, expected) << text;
  }
}

TEST(JsonRead, LowerCaseIdsAndArrayForm) {
  std::string lower = kValid;
  for (auto& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  // Lower-casing also touched the keys' values only inside ids; names were already lower case.
  auto read_lower = json::read<Sample>(lower);
  ASSERT_TRUE(read_lower.has_value()) << read_lower.error().message;
  // An id read in lower case is given back in upper case, so two spellings of one id compare as
  // the same text.
  EXPECT_EQ(read_lower->id.str(), kId);

  // An array is read by position: the elements stand in the order of the field table, without
  // keys.
  std::string array = std::string("[\"") + kId + R"(","n",-5,7,true,null,[")" + kId2 + R"("],"green"])";
  EXPECT_EQ(json::read<Sample>(array).value(), json::read<Sample>(kValid).value());
}

TEST(JsonRead, MissingOptionalKeyIsAbsent) {
  // Two things at once: the owner key is missing, which an optional field allows, and the colour
  // uses the map form, where a single key names the variant and its value must be null.
  std::string text = std::string(R"({"id":")") + kId +
                     R"(","name":"n","at":1,"count":0,"active":false,"refs":[],"colour":{"blue":null}})";
  auto sample = json::read<Sample>(text).value();
  EXPECT_FALSE(sample.owner.has_value());
  EXPECT_EQ(sample.colour, Colour::blue);
}

// An empty message means that the text must be accepted; otherwise the whole message must match,
// position included.
struct ErrorCase {
  std::string text;
  std::string message;
};

// Reads kValid, writes it and parses the result into an ordered object, so the keys keep their
// order and the columns stay predictable. The value is inserted raw: a string has to bring its own
// quotes, and texts such as -0 or 1e3 reach the reader unchanged. A key that matches no field
// gives the record back unaltered.
std::string with(const std::string& key, const std::string& value) {
  // kValid with one field's value replaced.
  auto sample = nlohmann::ordered_json::parse(json::write(json::read<Sample>(kValid).value()));
  std::string out = "{";
  bool first = true;
  for (auto it = sample.begin(); it != sample.end(); ++it) {
    if (!first) out += ",";
    first = false;
    out += "\"" + it.key() + "\":" + (it.key() == key ? value : it.value().dump());
  }
  return out + "}";
}

TEST(JsonRead, ErrorTable) {
  const std::string id = std::string("\"") + kId + "\"";
  // The column counts the bytes taken in when the reader gives up. In {"id":…,} the prefix is 6
  // bytes and the quoted id 28, so the comma is column 35. A repeated key is reported at the colon
  // after it: the second "id" ends at 39 and the error says 40. A missing field is reported at the
  // closing brace.
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {"x", "expected value at line 1 column 0"},
      {kValid + " {}", "trailing characters at line 1 column " + std::to_string(kValid.size() + 1)},
      {"{\"id\":" + id + ",}", "trailing comma at line 1 column 35"},
      {"{\"id\":" + id, "EOF while parsing an object at line 1 column 34"},
      {"{\"id\":\"01HZ", "EOF while parsing a string at line 1 column 11"},
      {"{\"id\":" + id + ",\"id\":" + id, "duplicate field `id` at line 1 column 40"},
      {"{\"owner\":null,\"owner\":1", "duplicate field `owner` at line 1 column 22"},
      {"{\"name\":\"n\",\"id\":" + id + ",\"name\":\"m\"}", "duplicate field `name` at line 1 column 53"},
      {"{\"id\":" + id + ",\"name\":\"n\",\"id\":" + id + "}", "duplicate field `id` at line 1 column 51"},
      {"{\"id\":" + id + ",\"name\"", "EOF while parsing an object at line 1 column 41"},
      {"{\"id\":" + id + ",\"name", "EOF while parsing a string at line 1 column 40"},
      {"{\"id\":" + id + ",\"name\":", "EOF while parsing a value at line 1 column 42"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"{\"id\":" + id + ",\"at\":1}", "missing field `name` at line 1 column 42"},
      {"[" + id + "]", "invalid length 1, expected struct Sample with 8 elements at line 1 column 30"},
      {"[" + id + ",\"n\",1,1,true,null,[],\"red\",1]", "trailing characters at line 1 column 57"},
      {"[" + id + ",\"n\",1,1,true,null,[],\"red\",]", "trailing comma at line 1 column 57"},
      {with("id", "1"), "invalid type: integer `1`, expected a string at line 1 column 7"},
      {with("id", "\"abc\""), "identifiant ULID invalide (26 caractères attendus) : abc at line 1 column 11"},
      {with("name", "null"), "invalid type: null, expected a string at line 1 column 46"},
      {with("refs", "null"), "invalid type: null, expected a sequence at line 1 column 102"},
      {with("at", "1.5"), "invalid type: floating point `1.5`, expected i64 at line 1 column 54"},
      {with("at", "-0"), "invalid type: floating point `-0.0`, expected i64 at line 1 column 53"},
      {with("at", "1e3"), "invalid type: floating point `1000.0`, expected i64 at line 1 column 54"},
      {with("at", "9223372036854775807"), ""},
      {with("at", "-9223372036854775808"), ""},
      {with("at", "9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 70"},
      {with("at", "18446744073709551616"),
       "invalid type: floating point `1.8446744073709552e+19`, expected i64 at line 1 column 71"},
      {with("count", "4294967295"), ""},
      {with("count", "4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column 72"},
      {with("count", "-1"), "invalid value: integer `-1`, expected u32 at line 1 column 64"},
      {with("active", "\"true\""), "invalid type: string \"true\", expected a boolean at line 1 column 79"},
      {with("colour", "\"Green\""),
       "unknown variant `Green`, expected one of `red`, `green`, `blue` at line 1 column 145"},
      {with("colour", "null"), "expected value at line 1 column 138"},
      {with("colour", "{\"red\":null,\"green\":null}"), "expected value at line 1 column 149"},
      {with("colour", "{\"red\":1}"), "invalid type: integer `1`, expected unit variant at line 1 column 146"},
      {"{\"id\":" + id + ",\n\"name\":\n7}", "invalid type: integer `7`, expected a string at line 3 column 1"},
      {"{\"unknown\":[1,{\"a\":[]}],\"id\":" + id + "}", "missing field `name` at line 1 column 58"},
  };
  for (const auto& c : cases) {
    auto result = json::read<Sample>(c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value()) << c.text << " -> " << result.error().message;
    } else {
      // ASSERT leaves the test here if the text was accepted, since there would be no error to
      // read on the next line.
      ASSERT_FALSE(result.has_value()) << c.text;
      EXPECT_EQ(result.error().message, c.message) << c.text;
    }
  }
}

// Opens and closes the given number of arrays, so the innermost one is empty and the text is twice
// that many bytes long.
std::string nested(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonRead, NestingLimitIs127Levels) {
  // The record is the first level; an unknown field's value adds the others.
  auto record_with_depth = [](int total) { return std::string("{\"x\":") + nested(total - 1) + "}"; };
  // The depth is accepted, and the reader goes on to the end before it misses the id: 5 bytes of
  // key, 126 opening and 126 closing brackets and one brace make column 258.
  auto ok = json::read<Sample>(record_with_depth(127));
  ASSERT_FALSE(ok.has_value());
  EXPECT_EQ(ok.error().message, "missing field `id` at line 1 column 258");
  // The bracket that would open level 128 is byte 132. The error gives 131, so it is raised before
  // that bracket is counted.
  auto deep = json::read<Sample>(record_with_depth(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 131");

  EXPECT_TRUE(json::read<json::Value>(nested(127)).has_value());
  EXPECT_EQ(json::read<json::Value>(nested(128)).error().message, "recursion limit exceeded at line 1 column 127");
}

TEST(JsonRead, FreeFormValuesKeepNumberClassesAndSortKeys) {
  auto v = json::read<json::Value>(R"({"b":[1,-2,1.5,null,true],"a":{"z":"é","c":"x"}})").value();
  // Keys come out sorted inside the nested object as well, while array elements keep their order.
  EXPECT_EQ(v.dump(), R"({"a":{"c":"x","z":"é"},"b":[1,-2,1.5,null,true]})");
  // A non-negative integer is held as unsigned and a negative one as signed. The distinction has
  // to survive the reading.
  EXPECT_TRUE(v["b"][0].is_number_unsigned());
  EXPECT_TRUE(v["b"][1].is_number_integer());
}

TEST(JsonRead, RefusesInvalidUtf8AndBadEscapes) {
  // The column is that of the opening quote, not that of the bad byte, which is the third.
  EXPECT_EQ(json::read<std::string>("\"a\xff\"").error().message, "invalid unicode code point at line 1 column 1");
  // The two escapes ud83d and ude00 form one surrogate pair and give a single character. A low
  // surrogate alone, two lines below, is refused.
  EXPECT_EQ(json::read<std::string>("\"\\u00e9\\ud83d\\ude00\"").value(), "é😀");
  EXPECT_FALSE(json::read<std::string>("\"\\x\"").has_value());
  EXPECT_FALSE(json::read<std::string>("\"\\udc00\"").has_value());
  EXPECT_FALSE(json::read<std::string>("\"a\nb\"").has_value());
  EXPECT_TRUE(tessel_core::unicode::valid_utf8("é«»—"));
  EXPECT_FALSE(tessel_core::unicode::valid_utf8("\xed\xa0\x80"));  // an encoded surrogate
  EXPECT_FALSE(tessel_core::unicode::valid_utf8("\xc0\xaf"));      // overlong
}

// Strings are scanned a word of eight bytes at a time: a byte that ends the plain run is found at
// whatever place it takes in its word, by the reader and by the writer alike.
TEST(JsonRead, StringStopsAtEveryPlaceOfAWord) {
  struct Stop {
    std::string text;                    // as written inside the quotes
    std::optional<std::string> decoded;  // nothing: refused
  };
  // The lone \xc3 starts a two-byte sequence, but the letter that follows is no continuation byte,
  // so it must be refused even though \xc3 is valid in front of the right byte.
  const Stop stops[] = {
      {"\\\"", "\""},
      {"\\n", "\n"},
      {"é", "é"},
      {"\\u20ac", "€"},
      {"😀", "😀"},
      {"\x01", std::nullopt},
      {"\xff", std::nullopt},
      {"\xc3", std::nullopt},
      // The bounds of the control range and of ASCII, which do not stop a run.
      {"\x1f", std::nullopt},
      {" ", " "},
      {"\x7f", "\x7f"},
  };
  for (const auto& stop : stops) {
    // Eighteen starting places cover every offset in an eight-byte word at least twice. Head and
    // tail always add up to 19 letters, so only the place of the stop moves: with 9 before it, 10
    // letters follow.
    for (std::size_t before = 0; before < 18; ++before) {
      const std::string head(before, 'a');
      const std::string tail(19 - before, 'b');
      const std::string text = "\"" + head + stop.text + tail + "\"";
      const std::string where = stop.text + " after " + std::to_string(before);
      auto read = json::read<std::string>(text);
      // The same string appears twice so that the second copy begins at another offset in the
      // text. It is the copy checked below.
      auto as_value = json::read<json::Value>("[" + text + "," + text + "]");
      // An unknown key of a record that allows them is skipped, with its value.
      auto skipped = json::read<Sample>(kValid.substr(0, kValid.size() - 1) + ",\"x\":{" + text + ":[" + text + "]}}");
      // Reading into a string, reading into a free-form value and skipping must agree on what is
      // valid: bad bytes are refused even in a value that is thrown away.
      ASSERT_EQ(as_value.has_value(), stop.decoded.has_value()) << where;
      ASSERT_EQ(read.has_value(), stop.decoded.has_value()) << where;
      ASSERT_EQ(skipped.has_value(), stop.decoded.has_value()) << where;
      if (!stop.decoded) continue;
      const std::string expected = head + *stop.decoded + tail;
      EXPECT_EQ(*read, expected) << where;
      EXPECT_EQ(as_value->at(1), expected) << where;
      std::string written;
      json::Writer(written).string(expected);
      // The writer's own escaping is compared with that of dump(), which gives an independent
      // expectation for each offset.
      EXPECT_EQ(written, json::Value(expected).dump()) << where;
    }
  }
}

// Converts values that are already in memory, so the messages carry no line or column. A map must
// hold exactly one key: both the empty map and the one with two keys are refused with the same
// message.
TEST(JsonEnum, FromValueWithoutPosition) {
  struct Case {
    json::Value value;
    std::string result;
  };
  const Case cases[] = {
      {"green", "ok:1"},
      {json::Value{{"blue", nullptr}}, "ok:2"},
      {"Green", "unknown variant `Green`, expected one of `red`, `green`, `blue`"},
      {json::Value::object(), "invalid value: map, expected map with a single key"},
      {json::Value{{"red", nullptr}, {"blue", nullptr}}, "invalid value: map, expected map with a single key"},
      {nullptr, "invalid type: null, expected string or map"},
      {5, "invalid type: integer `5`, expected string or map"},
  };
  for (const auto& c : cases) {
    auto r = json::enum_from_value<Colour>(c.value);
    // Success and failure are folded into one string: "green" gives ok:1 from the enumerator's
    // value, a refusal gives its message.
    EXPECT_EQ(r ? "ok:" + std::to_string(static_cast<int>(*r)) : r.error().message, c.result) << c.value.dump();
  }
}

TEST(JsonNames, Formatting) {
  const std::string_view one[] = {"a"};
  const std::string_view two[] = {"a", "b"};
  const std::string_view three[] = {"a", "b", "c"};
  // The wording depends on the count: one name stands alone, two are joined by "or", and from
  // three on the list begins with "one of".
  EXPECT_EQ(json::detail::format_names(one), "`a`");
  EXPECT_EQ(json::detail::format_names(two), "`a` or `b`");
  EXPECT_EQ(json::detail::format_names(three), "one of `a`, `b`, `c`");
}

}  // namespace

// A compact text is always what writing the read value gives: texts already in that form are kept,
// any other is rewritten, and a text the reader refuses is refused in the reader's words.
TEST(JsonCompactText, IsTheWrittenValue) {
  // The deepest nesting the reader accepts, and one level more.
  const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  struct Case {
    std::string text;
    std::optional<std::string> expected;  // nullopt: refused as the reader refuses it
  };
  const std::vector<Case> cases = {
      {"3", "3"},
      {"0", "0"},
      {"-1", "-1"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"-0", "-0.0"},
      {"1.5", "1.5"},
      {"1e2", "100.0"},
      {"true", "true"},
      {"null", "null"},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"({"a":[1,{"b":null}],"c":"d"})", R"({"a":[1,{"b":null}],"c":"d"})"},
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"z":1,"é":2})", R"({"z":1,"é":2})"},
      {R"({"é":2,"z":1})", R"({"z":1,"é":2})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"( { "a" : 1 } )", R"({"a":1})"},
      {"[1, 2]", "[1,2]"},
      {R"("l'état — ok 😀")", R"("l'état — ok 😀")"},
      {R"("q\"b\\n\n\t\r\b\f\u0001\u001f")", R"("q\"b\\n\n\t\r\b\f\u0001\u001f")"},
      {R"("\u001F")", R"("\u001f")"},
      {R"("\u0009")", R"("\t")"},
      {R"("\u0041\/")", R"("A/")"},
      {R"("\u00e9")", R"("é")"},
      {R"({"\n":1,"a":2})", R"({"\n":1,"a":2})"},
      {deep_ok, deep_ok},
      {too_deep, std::nullopt},
      {"", std::nullopt},
      {"01", std::nullopt},
      {"[1,]", std::nullopt},
      {"nul", std::nullopt},
      {"\"a\xff\"", std::nullopt},
      {"\"a\nb\"", std::nullopt},
      {R"({"a":1} x)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto compact = json::CompactText::parse(c.text);
    const auto value = json::read<json::Value>(c.text);
    if (!c.expected) {
      ASSERT_FALSE(value);
      ASSERT_FALSE(compact);
      // The complete errors are compared, not just the fact that both sides refuse.
      EXPECT_EQ(compact.error(), value.error());
      continue;
    }
    ASSERT_TRUE(compact) << compact.error().message;
    EXPECT_EQ(compact->text(), *c.expected);
    // The kept text must match both the literal expectation and a fresh writing of the value, so a
    // text wrongly taken as already compact would show up here.
    EXPECT_EQ(compact->text(), json::write(*value));
    EXPECT_EQ(compact->value(), *value);
  }
}
