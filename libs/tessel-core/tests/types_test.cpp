/*
 * Pins down how the record types are written to JSON and read back. Hand-built samples feed a
 * table that compares serialize with exact text, and a typed suite that runs the same properties
 * over eight record types. The failure tables hold literal texts or a sample's JSON changed by
 * edited or as_array; expect_failures reads each one and compares the message once strip_position
 * has cut its position. The last tests cover the words of the enumerations. The tests share no
 * mutable state, so they can run in any order.
 */
#include "tessel_core/json.hpp"
#include "tessel_core/types.hpp"

#include <gtest/gtest.h>

#include "tessel_test/sources_for_program.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace json = tessel_core::json;
namespace types = tessel_core::types;
using Ordered = nlohmann::ordered_json;  // keeps the written key order
using tessel_core::EntityId;
using tessel_core::OrganizationId;
using tessel_core::expr::And;
using tessel_core::expr::DependencyExpr;
using tessel_core::expr::KOfN;
using tessel_core::expr::Leaf;

namespace {

// "01J" then 23 digits: canonical ULIDs whose only letter is J, so lower-casing an id in a
// text means replacing "01J" by "01j".
std::string uid(int n) { return fmt::format("01J{:023d}", n); }
// value() throws if parse refuses the text, so a bad fixture number stops the test at once. Equal
// numbers give equal identifiers, which is what lets the expected texts use uid(n) where the
// samples use eid(n).
EntityId eid(int n) { return EntityId::parse(uid(n)).value(); }
// 900 is clear of the numbers given to entities in the samples, so an organisation written in
// place of an entity would show in the golden texts.
OrganizationId oid() { return OrganizationId::parse(uid(900)).value(); }

// Cuts from the last " at line ", so the same words quoted from the input earlier in a message
// would stay. A message without a position comes back unchanged, which is why expect_failures
// checks for the position separately.
std::string strip_position(const std::string& message) {
  auto at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

// The reader stops just past the key and its colon.
std::size_t column_of_key_end(std::string_view text, std::string_view key) {
  // The 3 stands for the two quotes and the colon. In {"zz_extra":1} the opening quote is at
  // offset 1, so the result is 1 + 8 + 3 = 12, the column of the colon counted from 1. The key
  // must be present and directly followed by its colon, and the text before it must be on one
  // line.
  return text.find(fmt::format("\"{}\":", key)) + key.size() + 3;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: an empty match is found at every
// position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Samples: a full record and one with every optional field absent.

types::Capability capability_full() {
  // Values go in by position, so two fields of the same type swapped here would still compile; the
  // golden text is what catches it. The sample mixes non-ASCII text, a negative delay and a KOfN
  // nested in an And, so that the recursive part of the reader and writer is exercised.
  return {eid(1),
          oid(),
          "Facturer les clients — «Corvel»",
          "facture émise",
          "sans erreur",
          -30,
          eid(2),
          And{{Leaf{eid(2), true}, KOfN{2, {Leaf{eid(3), true}, Leaf{eid(4), false}, Leaf{eid(5), true}}}}},
          true,
          1700000000,
          1700000100};
}
// Its dependency is a bare Leaf with no group around it. The times 0 and -1 show that zero is not
// taken for absent, and that an update time before the creation time is still read back.
types::Capability capability_min() {
  return {eid(11), oid(), "M", "", "", std::nullopt, std::nullopt, Leaf{eid(12), false}, false, 0, -1};
}
// Identifier 21 is listed twice on purpose: required_access must keep both its order and its
// duplicates through a round trip.
types::Role role_full() {
  return {eid(20),
          oid(),
          "Comptable",
          "valider",
          {eid(21), eid(22), eid(21)},
          eid(23),
          eid(24),
          types::Availability::unavailable};
}
// An empty list and empty strings sit beside absent optionals here, so the golden text can tell []
// and "" from null.
types::Role role_min() {
  return {eid(25), oid(), "", "", {}, std::nullopt, std::nullopt, types::Availability::unknown};
}
// The limits field comes last and is a plain string, unlike the optional fields before it. The
// failure table below depends on this: limits can be empty, but neither null nor left out.
types::Proof proof_full() {
  return {eid(30),
          oid(),
          types::ProofStatus::tested,
          eid(1),
          eid(31),
          eid(32),
          eid(33),
          "human_takeover",
          1700000200,
          "sha256:" + std::string(64, 'a'),
          "ne couvre pas la paie"};
}
types::Proof proof_min() {
  return {eid(34),
          oid(),
          types::ProofStatus::declared,
          eid(1),
          std::nullopt,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          5,
          std::nullopt,
          ""};
}
// The line break and the double quotes must come out as JSON escapes. No field of this type is
// optional, so one sample is enough.
types::KnowHow know_how_full() {
  return {eid(40),  oid(),     "Clôture",   "méthode\nen deux temps",      "règle \"stricte\"",
          "aucune", "janvier", "hors paie", types::Availability::available};
}
// The empty locator and version are written as "" and not as null, since neither is an optional
// field.
types::DigitalAsset digital_asset_full() {
  return {eid(50), oid(), "ERP", "software", "", "", types::Availability::unknown};
}
types::TechnicalDependency technical_dependency_full() {
  return {eid(60), oid(), "Serveur", "OVH", "GPL", "compte partagé", true, types::Availability::available};
}
types::TechnicalDependency technical_dependency_min() {
  return {eid(61), oid(), "Banque", "banque", std::nullopt, std::nullopt, false, types::Availability::unavailable};
}
types::Document document_full() {
  return {eid(70), oid(), "Procédure", "/docs/p.md", "sha256:" + std::string(64, 'b'), types::Availability::available};
}
types::Document document_min() { return {eid(71), oid(), "Note", "", std::nullopt, types::Availability::unknown}; }
// The hash "sha256:x" is far too short for a real digest, yet it has to survive the round trip:
// the reader keeps the field as given and does not check its form.
types::Source source_full() {
  return {eid(80),    oid(), "Dépôt", types::SourceKind::scanner_import, "/srv",
          "sha256:x", true,  false,   types::Availability::available};
}
types::Source source_min() {
  return {eid(81),      oid(), "Dossier", types::SourceKind::dir,      "",
          std::nullopt, false, true,      types::Availability::unknown};
}

// Has no general definition, so adding a type to Readable without a specialisation fails to build.
// Each specialisation below gets its T from its return type. The full record must stay first,
// because ExtraKeyIsSkippedExceptInRole takes front().
template <class T>
std::vector<T> samples();
template <>
std::vector<types::Capability> samples() {
  return {capability_full(), capability_min()};
}
template <>
std::vector<types::Role> samples() {
  return {role_full(), role_min()};
}
template <>
std::vector<types::Proof> samples() {
  return {proof_full(), proof_min()};
}
template <>
std::vector<types::KnowHow> samples() {
  return {know_how_full()};
}
template <>
std::vector<types::DigitalAsset> samples() {
  return {digital_asset_full()};
}
template <>
std::vector<types::TechnicalDependency> samples() {
  return {technical_dependency_full(), technical_dependency_min()};
}
template <>
std::vector<types::Document> samples() {
  return {document_full(), document_min()};
}
template <>
std::vector<types::Source> samples() {
  return {source_full(), source_min()};
}

// ---------------------------------------------------------------------------------------------
// Written form: exact bytes, which fixes key names, key order and null for absent values.

struct Golden {
  // Shown when the comparison fails, as the two long texts alone do not say which case they belong
  // to.
  const char* label;
  std::string written;
  std::string expected;
};

TEST(RecordWrite, GoldenTexts) {
  const std::string o = uid(900);
  types::Organization org{oid(), "Atelier Corvel", 1700000000};
  // Link and Organization are tested for writing only; neither is in the Readable list below. The
  // negative time must keep its sign.
  types::Link link{eid(90), oid(), eid(1), eid(2), "documents", types::LinkStatus::established, "", -4};
  const Golden cases[] = {
      {"capability full", capability_full().serialize(),
       fmt::format(
           R"({{"id":"{}","organization_id":"{}","name":"Facturer les clients — «Corvel»",)"
           R"("expected_result":"facture émise","quality_level":"sans erreur","max_delay_secs":-30,)"
           R"("validation_owner_role_id":"{}","dependency":{{"And":[{{"Leaf":{{"entity_id":"{}","required":true}}}},)"
           R"({{"KOfN":{{"k":2,"of":[{{"Leaf":{{"entity_id":"{}","required":true}}}},)"
           R"({{"Leaf":{{"entity_id":"{}","required":false}}}},{{"Leaf":{{"entity_id":"{}","required":true}}}}]}}}}]}},)"
           R"("selected_for_dashboard":true,"created_at":1700000000,"updated_at":1700000100}})",
           uid(1), o, uid(2), uid(2), uid(3), uid(4), uid(5))},
      {"capability absent optionals", capability_min().serialize(),
       fmt::format(R"({{"id":"{}","organization_id":"{}","name":"M","expected_result":"","quality_level":"",)"
                   R"("max_delay_secs":null,"validation_owner_role_id":null,)"
                   R"("dependency":{{"Leaf":{{"entity_id":"{}","required":false}}}},"selected_for_dashboard":false,)"
                   R"("created_at":0,"updated_at":-1}})",
                   uid(11), o, uid(12))},
      {"role full", role_full().serialize(),
       fmt::format(R"({{"id":"{}","organization_id":"{}","display_name":"Comptable","responsibility":"valider",)"
                   R"("required_access":["{}","{}","{}"],"identified_relay":"{}","observed_takeover":"{}",)"
                   R"("availability":"unavailable"}})",
                   uid(20), o, uid(21), uid(22), uid(21), uid(23), uid(24))},
      {"role absent optionals", role_min().serialize(),
       fmt::format(
           R"({{"id":"{}","organization_id":"{}","display_name":"","responsibility":"",)"
           R"("required_access":[],"identified_relay":null,"observed_takeover":null,"availability":"unknown"}})",
           uid(25), o)},
      {"proof full", proof_full().serialize(),
       fmt::format(R"({{"id":"{}","organization_id":"{}","status":"tested","subject_id":"{}","source_id":"{}",)"
                   R"("exercise_id":"{}","reviewer_role_id":"{}","protocol":"human_takeover","observed_at":1700000200,)"
                   R"("content_hash":"sha256:{}","limits":"ne couvre pas la paie"}})",
                   uid(30), o, uid(1), uid(31), uid(32), uid(33), std::string(64, 'a'))},
      {"proof absent optionals", proof_min().serialize(),
       fmt::format(R"({{"id":"{}","organization_id":"{}","status":"declared","subject_id":"{}","source_id":null,)"
                   R"("exercise_id":null,"reviewer_role_id":null,"protocol":null,"observed_at":5,)"
                   R"("content_hash":null,"limits":""}})",
                   uid(34), o, uid(1))},
      {"link", link.serialize(),
       fmt::format(R"({{"id":"{}","organization_id":"{}","src_id":"{}","dst_id":"{}","rel_type":"documents",)"
                   R"("status":"established","note":"","created_at":-4}})",
                   uid(90), o, uid(1), uid(2))},
      {"organization", org.serialize(),
       fmt::format(R"({{"id":"{}","name":"Atelier Corvel","created_at":1700000000}})", o)},
      {"know-how", know_how_full().serialize(),
       fmt::format(R"({{"id":"{}","organization_id":"{}","name":"Clôture","method":"méthode\nen deux temps",)"
                   R"("decisions":"règle \"stricte\"","exceptions":"aucune","examples":"janvier",)"
                   R"("conditions_of_use":"hors paie","availability":"available"}})",
                   uid(40), o)},
      {"digital asset", digital_asset_full().serialize(),
       fmt::format(R"({{"id":"{}","organization_id":"{}","name":"ERP","kind":"software","locator":"","version":"",)"
                   R"("availability":"unknown"}})",
                   uid(50), o)},
      {"technical dependency", technical_dependency_full().serialize(),
       fmt::format(
           R"({{"id":"{}","organization_id":"{}","name":"Serveur","service_or_machine_or_vendor":"OVH",)"
           R"("licence":"GPL","authorization_note":"compte partagé","critical":true,"availability":"available"}})",
           uid(60), o)},
      {"technical dependency absent optionals", technical_dependency_min().serialize(),
       fmt::format(R"({{"id":"{}","organization_id":"{}","name":"Banque","service_or_machine_or_vendor":"banque",)"
                   R"("licence":null,"authorization_note":null,"critical":false,"availability":"unavailable"}})",
                   uid(61), o)},
      {"document absent optionals", document_min().serialize(),
       fmt::format(R"({{"id":"{}","organization_id":"{}","name":"Note","locator":"","content_hash":null,)"
                   R"("availability":"unknown"}})",
                   uid(71), o)},
      {"source", source_full().serialize(),
       fmt::format(R"({{"id":"{}","organization_id":"{}","name":"Dépôt","kind":"scanner_import","locator":"/srv",)"
                   R"("last_seen_hash":"sha256:x","authorized":true,"watch":false,"availability":"available"}})",
                   uid(80), o)},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every record whose text
  // changed.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.label;
}

// ---------------------------------------------------------------------------------------------
// Properties common to every readable record.

template <class T>
class RecordIo : public ::testing::Test {};
using Readable = ::testing::Types<types::Capability, types::Role, types::Proof, types::KnowHow, types::DigitalAsset,
                                  types::TechnicalDependency, types::Document, types::Source>;
// Each TYPED_TEST below is compiled and run once per listed type, with TypeParam as the record. A
// type added here needs serialize, deserialize, operator== and a samples specialisation.
TYPED_TEST_SUITE(RecordIo, Readable);

// Compares both the record and its bytes: equality checks what the reader stored, and the second
// serialize checks that reading and writing settle on one text.
TYPED_TEST(RecordIo, RoundTripGivesEqualRecordAndSameBytes) {
  for (const auto& sample : samples<TypeParam>()) {
    const std::string text = sample.serialize();
    auto back = TypeParam::deserialize(text);
    // ASSERT and not EXPECT, because dereferencing an expected that holds an error is undefined;
    // the test has to leave before the next line.
    ASSERT_TRUE(back.has_value()) << back.error().message << "\n" << text;
    EXPECT_EQ(*back, sample);
    EXPECT_EQ(back->serialize(), text);
  }
}

// Reverses the outer members only, so nested objects such as a dependency keep their order.
// Writing the record again must give the usual key order, whatever order was read.
TYPED_TEST(RecordIo, KeyOrderOfInputDoesNotMatter) {
  for (const auto& sample : samples<TypeParam>()) {
    const std::string text = sample.serialize();
    auto parsed = Ordered::parse(text);
    // Copied to a vector first, because items() can only be walked forwards.
    std::vector<std::pair<std::string, Ordered>> members;
    for (const auto& [key, value] : parsed.items()) members.emplace_back(key, value);
    Ordered reversed = Ordered::object();
    for (auto it = members.rbegin(); it != members.rend(); ++it) reversed[it->first] = it->second;
    auto back = TypeParam::deserialize(reversed.dump(2));  // also with whitespace between tokens
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->serialize(), text);
  }
}

// RoundTripGivesEqualRecordAndSameBytes already covers null; here the same keys are removed
// altogether. Only samples with absent optionals lose anything: capability_min drops
// max_delay_secs and validation_owner_role_id, while a full record passes through unchanged. Both
// forms must give the same record.
TYPED_TEST(RecordIo, OptionalFieldsReadAbsentFromNullAndFromMissingKey) {
  for (const auto& sample : samples<TypeParam>()) {
    auto parsed = Ordered::parse(sample.serialize());
    Ordered without_nulls = Ordered::object();
    for (const auto& [key, value] : parsed.items()) {
      if (!value.is_null()) without_nulls[key] = value;
    }
    auto back = TypeParam::deserialize(without_nulls.dump());
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, sample);
  }
}

// An array has no keys, so its elements are matched by their place in the written order. This
// works because the writer puts null for an absent field: leaving it out would shift each later
// element by one. Nested values keep their object form.
TYPED_TEST(RecordIo, ArrayFormReadsLikeObject) {
  for (const auto& sample : samples<TypeParam>()) {
    const auto parsed = Ordered::parse(sample.serialize());
    Ordered array = Ordered::array();
    for (const auto& [key, value] : parsed.items()) array.push_back(value);
    auto back = TypeParam::deserialize(array.dump());
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, sample);
  }
}

// The replacement covers the whole text, so it also reaches identifiers inside lists and
// dependencies. Reading must bring them back to upper case, or neither the record nor its bytes
// would match.
TYPED_TEST(RecordIo, LowerCaseIdentifiersComeBackUpperCase) {
  for (const auto& sample : samples<TypeParam>()) {
    const std::string text = sample.serialize();
    const std::string lower = replace_all(text, "01J", "01j");
    // Guards the test itself: if the identifiers stopped starting with 01J, nothing would be
    // replaced and the checks below would pass without testing anything.
    ASSERT_NE(lower, text);
    auto back = TypeParam::deserialize(lower);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, sample);
    EXPECT_EQ(back->serialize(), text);
  }
}

// The extra value is an object holding an array and another object, so skipping it means passing
// over nested content and not just one token.
TYPED_TEST(RecordIo, ExtraKeyIsSkippedExceptInRole) {
  const std::string text = samples<TypeParam>().front().serialize();
  // substr(1) drops the record's opening brace, since the new prefix brings its own. With the key
  // in front, Role must refuse it before any known field has been read.
  const std::string with_extra = R"({"zz_extra":{"a":[1,{"b":null}]},)" + text.substr(1);
  auto back = TypeParam::deserialize(with_extra);
  if constexpr (std::is_same_v<TypeParam, types::Role>) {
    ASSERT_FALSE(back.has_value());
    // Refused as soon as the key is read, not after the whole record.
    EXPECT_EQ(back.error().message,
              "unknown field `zz_extra`, expected one of `id`, `organization_id`, `display_name`, `responsibility`, "
              "`required_access`, `identified_relay`, `observed_takeover`, `availability` at line 1 column " +
                  std::to_string(column_of_key_end(with_extra, "zz_extra")));
  } else {
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->serialize(), text);  // the extra key is gone
  }
}

// ---------------------------------------------------------------------------------------------
// Reading failures, one table per family. Messages are compared without their position, which
// is checked separately where it matters.

struct Failure {
  const char* label;
  std::string text;
  std::string message;
};

template <class T>
std::string edited(const T& record, const std::function<void(Ordered&)>& edit) {
  auto v = Ordered::parse(record.serialize());
  edit(v);
  return v.dump();
}

// Gives the array form with elements removed from the end or one 0 added. For a Capability, which
// has 11 fields, dropping one leaves 10 and reports "invalid length 10"; adding one makes 12, and
// the reader stops at the surplus element with "trailing characters". drop_last must not exceed
// the number of fields.
template <class T>
std::string as_array(const T& record, int drop_last, bool add_one) {
  const auto parsed = Ordered::parse(record.serialize());
  Ordered array = Ordered::array();
  for (const auto& [key, value] : parsed.items()) array.push_back(value);
  for (int i = 0; i < drop_last; ++i) array.erase(array.size() - 1);
  if (add_one) array.push_back(0);
  return array.dump();
}

// Each text must be on one line and must fail to read as T. If one reads successfully,
// ASSERT_FALSE leaves this helper and skips the rest of its table, but the calling test goes on to
// its next table.
template <class T>
void expect_failures(std::span<const Failure> cases) {
  for (const auto& c : cases) {
    auto result = T::deserialize(c.text);
    ASSERT_FALSE(result.has_value()) << c.label;
    EXPECT_EQ(strip_position(result.error().message), c.message) << c.label << "\n" << c.text;
    // strip_position hides a missing position, so this line makes sure that there was one.
    EXPECT_NE(result.error().message.find(" at line 1 column "), std::string::npos) << c.label;
  }
}

TEST(RecordReadFailures, CapabilityRoleProof) {
  const auto cap = capability_full();
  // When several fields are missing, only the first in declaration order is reported, hence `id`
  // and not `name`. A repeated key is refused even with an equal value. An array that is too short
  // has its own message, while one that is too long is reported as trailing characters, like a
  // second record after the first.
  const Failure capability_cases[] = {
      {"lacks id and name: first in declaration order", edited(cap, [](auto& v) { v.erase("id"), v.erase("name"); }),
       "missing field `id`"},
      {"name given twice with equal values",
       R"({"name":"Facturer les clients — «Corvel»",)" + cap.serialize().substr(1), "duplicate field `name`"},
      {"array of 10", as_array(cap, 1, false), "invalid length 10, expected struct Capability with 11 elements"},
      {"array of 12", as_array(cap, 0, true), "trailing characters"},
      {"string", R"("capability")", R"(invalid type: string "capability", expected struct Capability)"},
      {"null name", edited(cap, [](auto& v) { v["name"] = nullptr; }), "invalid type: null, expected a string"},
      {"bad identifier", edited(cap, [](auto& v) { v["validation_owner_role_id"] = "nope"; }),
       "identifiant ULID invalide (26 caractères attendus) : nope"},
      {"bad dependency tag", edited(cap, [](auto& v) { v["dependency"] = {{"leaf", nullptr}}; }),
       "unknown variant `leaf`, expected one of `Leaf`, `And`, `Or`, `KOfN`"},
      {"two records", cap.serialize() + cap.serialize(), "trailing characters"},
  };
  expect_failures<types::Capability>(capability_cases);

  const auto role = role_full();
  // Null is refused in two ways: a list field reports the wrong type, while an enumeration reports
  // only "expected value". An empty required_access is valid, as role_min shows, but null does not
  // stand for it.
  const Failure role_cases[] = {
      {"null required_access", edited(role, [](auto& v) { v["required_access"] = nullptr; }),
       "invalid type: null, expected a sequence"},
      {"null availability", edited(role, [](auto& v) { v["availability"] = nullptr; }), "expected value"},
      {"availability capitalised", edited(role, [](auto& v) { v["availability"] = "Available"; }),
       "unknown variant `Available`, expected one of `available`, `unavailable`, `unknown`"},
      {"array of 9", as_array(role, 0, true), "trailing characters"},
      {"array of 7", as_array(role, 1, false), "invalid length 7, expected struct Role with 8 elements"},
  };
  expect_failures<types::Role>(role_cases);

  const auto proof = proof_full();
  // "Tested" is what diagnostic_name returns for this status, but it is not accepted as input: the
  // words are matched exactly, in lower case.
  const Failure proof_cases[] = {
      {"status as diagnostic name", edited(proof, [](auto& v) { v["status"] = "Tested"; }),
       "unknown variant `Tested`, expected one of `declared`, `observed`, `tested`, `reviewed`"},
      {"status upper case", edited(proof, [](auto& v) { v["status"] = "TESTED"; }),
       "unknown variant `TESTED`, expected one of `declared`, `observed`, `tested`, `reviewed`"},
      {"no limits", edited(proof, [](auto& v) { v.erase("limits"); }), "missing field `limits`"},
      {"null limits", edited(proof, [](auto& v) { v["limits"] = nullptr; }), "invalid type: null, expected a string"},
  };
  expect_failures<types::Proof>(proof_cases);
}

TEST(RecordReadFailures, KnowHowAssetDependencyDocumentSource) {
  const auto td = technical_dependency_full();
  const Failure td_cases[] = {
      {"no critical", edited(td, [](auto& v) { v.erase("critical"); }), "missing field `critical`"},
      {"array of 7", as_array(td, 1, false), "invalid length 7, expected struct TechnicalDependency with 8 elements"},
  };
  expect_failures<types::TechnicalDependency>(td_cases);

  const auto doc = document_full();
  // An empty locator is valid, as in document_min, but null is not, because the field is a plain
  // string.
  const Failure doc_cases[] = {
      {"array of 5 (content_hash is optional but its element is not)", as_array(doc, 1, false),
       "invalid length 5, expected struct Document with 6 elements"},
      {"array of 7", as_array(doc, 0, true), "trailing characters"},
      {"null locator", edited(doc, [](auto& v) { v["locator"] = nullptr; }), "invalid type: null, expected a string"},
  };
  expect_failures<types::Document>(doc_cases);

  const auto src = source_full();
  // Shared by the four wrong spellings below. The message lists the words in this order, so adding
  // or moving a kind changes all four expected texts here.
  const std::string six = "one of `dir`, `git`, `file`, `twin_import`, `pi_import`, `scanner_import`";
  const Failure src_cases[] = {
      {"kind capitalised", edited(src, [](auto& v) { v["kind"] = "Git"; }), "unknown variant `Git`, expected " + six},
      {"kind upper case", edited(src, [](auto& v) { v["kind"] = "GIT"; }), "unknown variant `GIT`, expected " + six},
      {"kind with dash", edited(src, [](auto& v) { v["kind"] = "scanner-import"; }),
       "unknown variant `scanner-import`, expected " + six},
      {"kind with blank", edited(src, [](auto& v) { v["kind"] = "scanner import"; }),
       "unknown variant `scanner import`, expected " + six},
      {"null kind", edited(src, [](auto& v) { v["kind"] = nullptr; }), "expected value"},
      {"no watch", edited(src, [](auto& v) { v.erase("watch"); }), "missing field `watch`"},
      {"string", R"("source")", R"(invalid type: string "source", expected struct Source)"},
      {"duplicate equal key", R"({"watch":false,)" + src.serialize().substr(1), "duplicate field `watch`"},
  };
  expect_failures<types::Source>(src_cases);

  const auto kh = know_how_full();
  const Failure kh_cases[] = {
      {"array of 8", as_array(kh, 1, false), "invalid length 8, expected struct KnowHow with 9 elements"},
      {"no conditions_of_use", edited(kh, [](auto& v) { v.erase("conditions_of_use"); }),
       "missing field `conditions_of_use`"},
  };
  expect_failures<types::KnowHow>(kh_cases);

  // A bare number shows that the message quotes the value found and names the record type
  // expected.
  const Failure asset_cases[] = {
      {"array of 6", as_array(digital_asset_full(), 1, false),
       "invalid length 6, expected struct DigitalAsset with 7 elements"},
      {"number", "12", "invalid type: integer `12`, expected struct DigitalAsset"},
  };
  expect_failures<types::DigitalAsset>(asset_cases);
}

// Kept out of expect_failures because its text has two lines. On the second, a space, the six
// characters of "name" with its quotes, and the colon make column 8. The other fields are missing
// too, but the duplicate is reported first, as soon as its key is read.
TEST(RecordReadFailures, DuplicateKeyIsReportedAtItsSecondOccurrence) {
  const std::string text = "{\"name\":\"a\",\n \"name\":\"a\"}";
  auto result = types::Capability::deserialize(text);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "duplicate field `name` at line 2 column 8");
}

// Besides the plain string, an enumeration can be read from an object whose single key is the word
// and whose value is null, such as {"tested":null}. The double braces in each lambda build that
// object.
TEST(RecordRead, EnumerationAsSingleKeyObjectWithNull) {
  auto proof = types::Proof::deserialize(edited(proof_min(), [](auto& v) { v["status"] = {{"tested", nullptr}}; }));
  ASSERT_TRUE(proof.has_value()) << proof.error().message;
  EXPECT_EQ(proof->status, types::ProofStatus::tested);

  auto source = types::Source::deserialize(edited(source_min(), [](auto& v) { v["kind"] = {{"git", nullptr}}; }));
  ASSERT_TRUE(source.has_value()) << source.error().message;
  EXPECT_EQ(source->kind, types::SourceKind::git);
}

// ---------------------------------------------------------------------------------------------
// Enumerations.

TEST(Enumerations, WordsAndNames) {
  EXPECT_EQ(types::diagnostic_name(types::ProofStatus::declared), "Declared");
  EXPECT_EQ(types::diagnostic_name(types::ProofStatus::observed), "Observed");
  EXPECT_EQ(types::diagnostic_name(types::ProofStatus::tested), "Tested");
  EXPECT_EQ(types::diagnostic_name(types::ProofStatus::reviewed), "Reviewed");

  using K = types::EntityKind;
  // The expected words are spelled out by hand, so a renamed word fails here. The unknown kind has
  // a word like the others.
  const std::pair<K, std::string_view> kinds[] = {
      {K::capability, "capability"},
      {K::know_how, "know_how"},
      {K::digital_asset, "digital_asset"},
      {K::role, "role"},
      {K::technical_dependency, "technical_dependency"},
      {K::proof, "proof"},
      {K::source, "source"},
      {K::document, "document"},
      {K::unknown, "unknown"},
  };
  for (const auto& [kind, word] : kinds) EXPECT_EQ(types::kind_word(kind), word);

  // Unlike kind_word, write gives JSON, so the quotes are part of the expected text. An empty
  // optional becomes null, as the absent fields of the records do.
  EXPECT_EQ(json::write(types::SourceKind::twin_import), "\"twin_import\"");
  EXPECT_EQ(json::write(types::ProofStatus::reviewed), "\"reviewed\"");
  EXPECT_EQ(json::write(std::optional<types::ProofStatus>{}), "null");
}

// The input is a value already parsed, with no text left to point into. The message is therefore
// compared whole, without strip_position, and a position added to it would fail the test.
TEST(Enumerations, LinkStatusFromValueHasNoPosition) {
  EXPECT_EQ(json::enum_from_value<types::LinkStatus>(json::Value("rejected")).value(), types::LinkStatus::rejected);
  auto bad = json::enum_from_value<types::LinkStatus>(json::Value("Established"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message,
            "unknown variant `Established`, expected one of `proposal`, `established`, `rejected`");
}

}  // namespace
