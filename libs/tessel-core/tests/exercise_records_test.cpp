/*
 * Pins the JSON text form of exercise contracts, outcomes, runs, sessions and events, together
 * with the exact error messages readers give and the French labels. Golden strings built once at
 * namespace scope act as shared fixtures: tests compare serialised objects with them, then derive
 * accepted or refused variants by editing one fragment and reading the result back. Because the
 * variants are cut from the golden text by exact substring, a change of key order or spelling in a
 * fixture also reaches the tests that patch it. Expected messages are compared without their
 * position, except where the column itself is under test or no text was parsed.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessel_core/exercise.hpp"
#include "tessel_core/json.hpp"

namespace json = tessel_core::json;
using namespace tessel_core::exercise;
using tessel_core::EntityId;
using tessel_core::OrganizationId;

namespace {

// The identifiers are 26 characters long and differ only in the last digit, so two swapped fields
// show up as a mismatch. They hold upper-case letters because that is the spelling written back;
// the lower-case variant below depends on that difference.
constexpr const char* kContractId = "01HZX3K6Q8W9ABCDEFGHJKMNP0";
constexpr const char* kOrgId = "01HZX3K6Q8W9ABCDEFGHJKMNP1";
constexpr const char* kCapId = "01HZX3K6Q8W9ABCDEFGHJKMNP2";
constexpr const char* kDocId = "01HZX3K6Q8W9ABCDEFGHJKMNP3";
constexpr const char* kRunId = "01HZX3K6Q8W9ABCDEFGHJKMNP4";
constexpr const char* kRoleId = "01HZX3K6Q8W9ABCDEFGHJKMNP5";
constexpr const char* kActionId = "01HZX3K6Q8W9ABCDEFGHJKMNP6";
constexpr const char* kEventId = "01HZX3K6Q8W9ABCDEFGHJKMNP7";

// Meant for the fixture constants above: the parse result is unwrapped directly, with no branch
// for text that fails to parse.
EntityId eid(const char* text) { return EntityId::parse(text).value(); }

// The message of a read from text without its position, or a note that the position is missing.
std::string without_position(const std::string& message) {
  // Searching from the end keeps quoted input intact should it contain the same words, since the
  // position is the last thing in the message.
  const auto at = message.rfind(" at line ");
  // The prefix makes a later equality check fail, so each comparison through this helper also
  // proves that the message carried a line and a column.
  if (at == std::string::npos || message.find(" column ", at) == std::string::npos) return "(no position) " + message;
  return message.substr(0, at);
}

// Expands the @ placeholders so that the JSON fixtures stay readable. The constants it uses are
// constexpr and therefore ready before the namespace-scope strings that call it are initialised.
std::string with_ids(std::string text) {
  const std::pair<std::string, std::string> names[] = {
      {"@CONTRACT", kContractId}, {"@ORG", kOrgId},   {"@CAP", kCapId},       {"@DOC", kDocId},
      {"@RUN", kRunId},           {"@ROLE", kRoleId}, {"@ACTION", kActionId}, {"@EVENT", kEventId},
  };
  // Each search restarts at the beginning and ends because no identifier contains an @. No
  // placeholder is a prefix of another, so the order of the table does not matter.
  for (const auto& [name, id] : names) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) text.replace(at, name.size(), id);
  }
  return text;
}

// Edits the first occurrence only, so a fragment that appears several times needs enough context
// to select the right one. A missing fragment is recorded as a failure and the text comes back
// unchanged; without that check, a stale pattern would silently test the unmodified fixture.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A contract without authorisation, as the dossier and the page receive it.
const std::string kContract = with_ids(
    R"({"id":"@CONTRACT","organization_id":"@ORG","capability_id":"@CAP","kind":"human_takeover",)"
    R"("objective":"Reprendre la mission « Paie » avec les seuls moyens préparés.\nFin",)"
    R"("environment":{"description":"Reprise humaine locale, hors production.","locality":"local"},)"
    R"("allowed_documents":["@DOC"],"allowed_access":[],)"
    R"("success_criteria":[{"id":"sc-1","description":"d","expected_evidence":"e"}],)"
    R"("allowed_assistance":{"creator_help_allowed":false,"ai_critique_docs_allowed":true,"ai_may_judge_success":false},)"
    R"("stop_conditions":["perte d'accès non prévue"],"authorization":null,"plan_version":1,)"
    R"("parameters_hash":"sha256:abc"})");

// Kept as a separate string because it is checked on its own and also spliced into the contract in
// place of null. Its plan version and hash match the contract's, which the plan version test uses
// to find either one.
const std::string kAuthorization = with_ids(
    R"({"granted_by":"opérateur local","granted_at":1700000000,)"
    R"("scope":{"capability_id":"@CAP","exercise_kind":"human_takeover","sandbox_profile":null,"source_ids":["@DOC"]},)"
    R"("expires_at":null,"plan_version":1,"parameters_hash":"sha256:abc"})");

// The object counterpart of kContract; the two must be edited together. The objective holds a real
// newline here, while the raw string in kContract holds a backslash followed by n, so comparing
// them also covers escaping. The empty access list must appear as [] and the absent authorisation
// as null.
ExerciseContract sample_contract() {
  return ExerciseContract{
      .id = eid(kContractId),
      .organization_id = OrganizationId::parse(kOrgId).value(),
      .capability_id = eid(kCapId),
      .kind = ExerciseKind::human_takeover,
      .objective = "Reprendre la mission « Paie » avec les seuls moyens préparés.\nFin",
      .environment = {.description = "Reprise humaine locale, hors production.", .locality = "local"},
      .allowed_documents = {eid(kDocId)},
      .allowed_access = {},
      .success_criteria = {{.id = "sc-1", .description = "d", .expected_evidence = "e"}},
      .allowed_assistance = {.creator_help_allowed = false,
                             .ai_critique_docs_allowed = true,
                             .ai_may_judge_success = false},
      .stop_conditions = {"perte d'accès non prévue"},
      .authorization = std::nullopt,
      .plan_version = 1,
      .parameters_hash = "sha256:abc",
  };
}

// Checks both directions against a fixed string, since a round trip alone would still pass if
// writer and reader shared the same wrong key or order.
TEST(ExerciseContractJson, GoldenTextWithNullsAndRoundTrip) {
  const ExerciseContract contract = sample_contract();
  EXPECT_EQ(contract.serialize(), kContract);
  auto back = ExerciseContract::deserialize(kContract);
  // Stops the test before the result is dereferenced and prints the reader's message when parsing
  // fails.
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, contract);

  // With its authorisation: the same object as the authorisation's own text, its absent
  // expiry and sandbox profile as null.
  ExerciseContract authorized = contract;
  authorized.authorization = Authorization{
      .granted_by = "opérateur local",
      .granted_at = 1700000000,
      .scope = {.capability_id = eid(kCapId),
                .exercise_kind = ExerciseKind::human_takeover,
                .sandbox_profile = std::nullopt,
                .source_ids = {eid(kDocId)}},
      .expires_at = std::nullopt,
      .plan_version = 1,
      .parameters_hash = "sha256:abc",
  };
  EXPECT_EQ(authorized.authorization->serialize(), kAuthorization);
  // Splicing in the authorisation's own text shows that nesting changes neither its key order nor
  // its spacing.
  const std::string text = replace_once(kContract, R"("authorization":null)", R"("authorization":)" + kAuthorization);
  EXPECT_EQ(authorized.serialize(), text);
  EXPECT_EQ(ExerciseContract::deserialize(text).value(), authorized);
}

// The reader accepts more spellings than the writer produces. Each variant must give an equal
// object and, written again, the one canonical text, so looseness on input never leaks into
// output.
TEST(ExerciseContractJson, ReadsLooseFormsBackToTheSameContract) {
  const ExerciseContract contract = sample_contract();
  struct Case {
    const char* label;
    std::string text;
  };
  std::string lower = kContract;
  // These four identifiers each occur once in kContract, so replacing the first occurrence lowers
  // them completely. The loop stops at the document identifier because the others are not in this
  // text.
  for (const char* id : {kContractId, kOrgId, kCapId, kDocId}) {
    std::string l = id;
    // The cast to unsigned char is required: std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (auto& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    lower = replace_once(lower, id, l);
  }
  // In the extra keys case the success criterion also starts with an id key, but the first match
  // is the opening of the whole contract, so the unknown z member lands at the top level. The
  // arrays of two and three show that only the last policy flag may be left out.
  const Case cases[] = {
      {"authorization key left out", replace_once(kContract, R"("authorization":null,)", "")},
      {"extra keys at the top and inside",
       replace_once(replace_once(kContract, R"("locality":"local")", R"("locality":"local","x":{"y":[1]})"), R"({"id")",
                    R"({"z":[true,null],"id")")},
      {"identifiers in lower case", lower},
      {"ai flag left out", replace_once(kContract, R"(,"ai_may_judge_success":false)", "")},
      {"policy as an array of two",
       replace_once(kContract,
                    R"({"creator_help_allowed":false,"ai_critique_docs_allowed":true,"ai_may_judge_success":false})",
                    "[false,true]")},
      {"policy as an array of three",
       replace_once(kContract,
                    R"({"creator_help_allowed":false,"ai_critique_docs_allowed":true,"ai_may_judge_success":false})",
                    "[false,true,false]")},
      {"kind as a unit variant object",
       replace_once(kContract, R"("kind":"human_takeover")", R"("kind":{"human_takeover":null})")},
  };
  for (const auto& c : cases) {
    auto back = ExerciseContract::deserialize(c.text);
    ASSERT_TRUE(back) << c.label << ": " << back.error().message;
    EXPECT_EQ(*back, contract) << c.label;
    EXPECT_EQ(back->serialize(), kContract) << c.label;
  }

  // The array form of the whole contract: 14 values in declaration order.
  auto as_value = json::Value::parse(kContract);
  // Values are looked up by name and appended in the listed order, because array elements have no
  // keys and are matched by position alone. Following the parsed value's own key order would put
  // them in the wrong fields.
  std::string array = "[";
  for (const char* key : {"id", "organization_id", "capability_id", "kind", "objective", "environment",
                          "allowed_documents", "allowed_access", "success_criteria", "allowed_assistance",
                          "stop_conditions", "authorization", "plan_version", "parameters_hash"}) {
    // The opening bracket alone has size 1, so the comma is skipped for the first element only.
    if (array.size() > 1) array += ",";
    array += as_value[key].dump();
  }
  EXPECT_EQ(ExerciseContract::deserialize(array + "]").value(), contract);
  // The last comma precedes the hash, which contains none itself, so cutting there leaves exactly
  // 13 elements. One value too few is a length error, whereas a fifteenth, below, is reported as
  // trailing characters.
  EXPECT_EQ(without_position(ExerciseContract::deserialize(array.substr(0, array.rfind(',')) + "]").error().message),
            "invalid length 13, expected struct ExerciseContract with 14 elements");
  EXPECT_EQ(without_position(ExerciseContract::deserialize(array + ",null]").error().message), "trailing characters");
}

// Fixes which fault wins when a policy has several. A repeated key is reported before missing
// fields, and a missing field before the refusal of a true flag: an object holding only the flag
// set to true complains about creator_help_allowed. An absent flag means false and is accepted in
// both object and array form.
TEST(ExerciseContractJson, AssistancePolicyTable) {
  const std::string policy =
      R"({"creator_help_allowed":false,"ai_critique_docs_allowed":true,"ai_may_judge_success":false})";
  const std::string refused = "ai_may_judge_success doit rester false : l'IA n'est pas juge de succès";
  struct Case {
    const char* label;
    std::string policy;
    std::string message;  // empty: read, with the flag false
  };
  const Case cases[] = {
      {"object, flag true",
       R"({"creator_help_allowed":false,"ai_critique_docs_allowed":true,"ai_may_judge_success":true})", refused},
      {"object, flag true first",
       R"({"ai_may_judge_success":true,"creator_help_allowed":true,"ai_critique_docs_allowed":true})", refused},
      {"array, flag true", "[false,true,true]", refused},
      {"object, flag missing", R"({"creator_help_allowed":true,"ai_critique_docs_allowed":false})", ""},
      {"array, flag missing", "[true,false]", ""},
      {"only the flag, false", R"({"ai_may_judge_success":false})", "missing field `creator_help_allowed`"},
      {"only the flag, true", R"({"ai_may_judge_success":true})", "missing field `creator_help_allowed`"},
      {"array of one", "[true]", "invalid length 1, expected struct Raw with 3 elements"},
      {"array of four", "[true,false,false,false]", "trailing characters"},
      {"flag given twice", R"({"ai_may_judge_success":false,"ai_may_judge_success":false})",
       "duplicate field `ai_may_judge_success`"},
      {"not a record", R"("none")", R"(invalid type: string "none", expected struct Raw)"},
      {"flag not a boolean",
       R"({"creator_help_allowed":true,"ai_critique_docs_allowed":false,"ai_may_judge_success":0})",
       "invalid type: integer `0`, expected a boolean"},
  };
  // Each policy is read inside a full contract, so the table also covers how a nested fault
  // travels up to the caller.
  for (const auto& c : cases) {
    const std::string text = replace_once(kContract, policy, c.policy);
    auto read = ExerciseContract::deserialize(text);
    if (c.message.empty()) {
      ASSERT_TRUE(read) << c.label << ": " << read.error().message;
      EXPECT_FALSE(read->allowed_assistance.ai_may_judge_success) << c.label;
      // Written again with the flag spelled out.
      EXPECT_NE(read->serialize().find(R"("ai_may_judge_success":false})"), std::string::npos) << c.label;
      continue;
    }
    ASSERT_FALSE(read) << c.label;
    EXPECT_EQ(without_position(read.error().message), c.message) << c.label;
  }

  // The refusal stands where the policy ends: the reader went no further, so later faults
  // (here a bad plan_version after the policy) are never reached.
  std::string late_fault = replace_once(kContract, R"("ai_may_judge_success":false)", R"("ai_may_judge_success":true)");
  // Without the refusal, -1 would fail as an invalid u32. Seeing the policy message instead proves
  // that reading stopped earlier.
  late_fault = replace_once(late_fault, R"("plan_version":1)", R"("plan_version":-1)");
  // The search text is five bytes long, so adding 5 to its zero-based offset gives the one-based
  // column of the closing brace. The earlier true value is followed by a comma and does not match.
  // Accented letters precede this point, so the column counts bytes, not characters. The line
  // stays 1 because the newline in the objective is escaped.
  const auto end_of_policy = late_fault.find(R"(true})") + 5;
  EXPECT_EQ(ExerciseContract::deserialize(late_fault).error().message,
            refused + " at line 1 column " + std::to_string(end_of_policy));
}

// Covers both edges of the unsigned 32-bit range: 4294967295 is read and 4294967296 is refused.
// Notation matters as well as value: 1e2 is refused as floating point 100.0 although it is whole,
// and -0 as -0.0, while plain 0 is accepted.
TEST(ExerciseContractJson, PlanVersionBoundaries) {
  struct Case {
    const char* number;
    std::string message;  // empty: read
  };
  const Case cases[] = {
      {"4294967295", ""},
      {"0", ""},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32"},
      {"1.5", "invalid type: floating point `1.5`, expected u32"},
      {"-0", "invalid type: floating point `-0.0`, expected u32"},
      {"1e2", "invalid type: floating point `100.0`, expected u32"},
      {"\"1\"", R"(invalid type: string "1", expected u32)"},
  };
  for (const auto& c : cases) {
    // One version changes while the other stays 1, so the accepted numbers also show that reading
    // does not require the contract and its authorisation to agree.
    for (bool in_authorization : {false, true}) {
      std::string text = replace_once(kContract, R"("authorization":null)", R"("authorization":)" + kAuthorization);
      // Both end their record the same way: the authorisation's comes first, the contract's last.
      const std::string slot = R"("plan_version":1,"parameters_hash":"sha256:abc"})";
      // The authorisation is nested before the contract's own plan_version key, so the first match
      // belongs to it and the last to the contract. The closing brace in the slot ties the match
      // to the end of a record.
      const auto at = in_authorization ? text.find(slot) : text.rfind(slot);
      // The explicit std::string is needed because two C strings cannot be joined with +.
      text.replace(at, slot.size(),
                   std::string(R"("plan_version":)") + c.number + R"(,"parameters_hash":"sha256:abc"})");
      auto read = ExerciseContract::deserialize(text);
      if (c.message.empty()) {
        ASSERT_TRUE(read) << c.number << ": " << read.error().message;
        // Reached only for accepted rows, so the conversion never sees a sign or a fraction.
        const auto expected = std::stoull(c.number);
        EXPECT_EQ(in_authorization ? read->authorization->plan_version : read->plan_version, expected);
        EXPECT_EQ(read->serialize(), text);
      } else {
        ASSERT_FALSE(read) << c.number;
        EXPECT_EQ(without_position(read.error().message), c.message)
            << c.number << (in_authorization ? " (authorisation)" : " (contract)");
      }
    }
  }
}

// Variant names are matched with their case, and the message lists the accepted spellings. A
// repeated key is refused even when both values are identical, rather than letting the last one
// win.
TEST(ExerciseContractJson, KindFaults) {
  auto capital =
      ExerciseContract::deserialize(replace_once(kContract, R"("kind":"human_takeover")", R"("kind":"Substitution")"));
  EXPECT_EQ(without_position(capital.error().message),
            "unknown variant `Substitution`, expected one of `human_takeover`, `technical_reconstruction`, "
            "`substitution`");
  auto twice = ExerciseContract::deserialize(
      replace_once(kContract, R"("kind":"human_takeover")", R"("kind":"substitution","kind":"substitution")"));
  EXPECT_EQ(without_position(twice.error().message), "duplicate field `kind`");
}

// ---------------------------------------------------------------------------------------------

const std::string kOutcomeText = with_ids(
    R"({"exercise_id":"@RUN","run_state":"completed","capability_outcome":"blocked","succeeded_mission":false,)"
    R"("creator_interventions":[{"at":10,"by_role_id":"@ROLE","reason":"accès « VPN »"}],)"
    R"("participant_signals":[{"at":11,"kind":"must_ask_creator","note":"n"}],)"
    R"("technical_events":[{"at":-5,"message":"m"}],)"
    R"("verifier_findings":[{"at":12,"criterion_id":null,"note":"v"},{"at":12,"criterion_id":"sc-1","note":""}],)"
    R"("corrective_actions":[{"id":"@ACTION","description":"d","origin":"autre"}],)"
    R"("partial_results":[{"at":13,"description":"p"}],)"
    R"("provenance":{"actor":"opérateur","recorded_at":9,"note":"exercice humain ; l'IA n'est pas juge"},)"
    R"("execution_limits":"e"})");

// The same outcome as kOutcomeText with keys in byte order at each level, as the value form dumps
// them: note comes before recorded_at here but after it in the text form. Array elements keep
// their order. A new outcome field has to be added to both strings.
const std::string kOutcomeValue = with_ids(
    R"({"capability_outcome":"blocked","corrective_actions":[{"description":"d","id":"@ACTION","origin":"autre"}],)"
    R"("creator_interventions":[{"at":10,"by_role_id":"@ROLE","reason":"accès « VPN »"}],"execution_limits":"e",)"
    R"("exercise_id":"@RUN","partial_results":[{"at":13,"description":"p"}],)"
    R"("participant_signals":[{"at":11,"kind":"must_ask_creator","note":"n"}],)"
    R"("provenance":{"actor":"opérateur","note":"exercice humain ; l'IA n'est pas juge","recorded_at":9},)"
    R"("run_state":"completed","succeeded_mission":false,"technical_events":[{"at":-5,"message":"m"}],)"
    R"("verifier_findings":[{"at":12,"criterion_id":null,"note":"v"},{"at":12,"criterion_id":"sc-1","note":""}]})");

// One outcome has two written forms, and the reader must accept either because keys are matched by
// name. The sample includes a time before zero, a finding without a criterion and one with an
// empty note, so these must survive the round trip.
TEST(ExerciseOutcomeJson, TextAndValueForms) {
  auto outcome = ExerciseOutcome::deserialize(kOutcomeText);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->technical_events.at(0).at, -5);
  EXPECT_FALSE(outcome->verifier_findings.at(0).criterion_id.has_value());
  EXPECT_EQ(outcome->serialize(), kOutcomeText);
  EXPECT_EQ(outcome->serialize_value().dump(), kOutcomeValue);

  // The outcome view adds two members; the text still reads back to the same outcome.
  json::Value view = outcome->serialize_value();
  view["summary"] = "La mission n'a pas abouti.";
  view["capability_id"] = kCapId;
  EXPECT_EQ(ExerciseOutcome::deserialize(view.dump()).value(), *outcome);
  EXPECT_EQ(ExerciseOutcome::deserialize(kOutcomeValue).value(), *outcome);

  // Absent capability outcome: null in both forms, and a left-out key reads as absent.
  const std::string no_outcome =
      replace_once(kOutcomeText, R"("capability_outcome":"blocked")", R"("capability_outcome":null)");
  auto absent = ExerciseOutcome::deserialize(no_outcome).value();
  EXPECT_FALSE(absent.capability_outcome.has_value());
  EXPECT_EQ(absent.serialize(), no_outcome);
  EXPECT_TRUE(absent.serialize_value().at("capability_outcome").is_null());
  EXPECT_EQ(ExerciseOutcome::deserialize(replace_once(no_outcome, R"("capability_outcome":null,)", "")).value(),
            absent);
}

// Lists are required even when they could be empty, unlike the capability outcome, which may be
// left out. The malformed role identifier shows that a fault raised by identifier parsing also
// gets a position, since the comparison strips one.
TEST(ExerciseOutcomeJson, RefusedTexts) {
  struct Case {
    const char* label;
    std::string text;
    std::string message;
  };
  // Fragments that remove a key take one neighbouring comma with them: the trailing one in the
  // middle of the record, the leading one for the last key. Otherwise the case would fail on JSON
  // syntax instead of the missing field.
  const Case cases[] = {
      {"no technical_events", replace_once(kOutcomeText, R"("technical_events":[{"at":-5,"message":"m"}],)", ""),
       "missing field `technical_events`"},
      {"no execution_limits", replace_once(kOutcomeText, R"(,"execution_limits":"e")", ""),
       "missing field `execution_limits`"},
      {"state with a capital", replace_once(kOutcomeText, R"("completed")", R"("Completed")"),
       "unknown variant `Completed`, expected one of `draft`, `authorized`, `in_progress`, `interrupted`, "
       "`completed`, `aborted`"},
      {"signal kind with dashes", replace_once(kOutcomeText, "must_ask_creator", "must-ask-creator"),
       "unknown variant `must-ask-creator`, expected one of `cannot_find_info`, `procedure_mismatch`, "
       "`must_ask_creator`"},
      {"short item array", replace_once(kOutcomeText, R"({"at":13,"description":"p"})", "[13]"),
       "invalid length 1, expected struct PartialResult with 2 elements"},
      {"bad role id", replace_once(kOutcomeText, kRoleId, "role"),
       "identifiant ULID invalide (26 caractères attendus) : role"},
  };
  for (const auto& c : cases) {
    auto read = ExerciseOutcome::deserialize(c.text);
    ASSERT_FALSE(read) << c.label;
    EXPECT_EQ(without_position(read.error().message), c.message) << c.label;
  }
}

// The expected text is joined from the golden outcome, so the outcome must appear inside the run
// byte for byte, as an object and not as a quoted string. The draft run shows its absent members
// written as null rather than dropped.
TEST(ExerciseRunJson, RunNestsTheStoredOutcomeText) {
  ExerciseRun run{.id = eid(kRunId),
                  .contract_id = eid(kContractId),
                  .organization_id = OrganizationId::parse(kOrgId).value(),
                  .state = ExerciseRunState::draft,
                  .outcome = std::nullopt,
                  .started_at = std::nullopt,
                  .ended_at = std::nullopt};
  EXPECT_EQ(run.serialize(), with_ids(R"({"id":"@RUN","contract_id":"@CONTRACT","organization_id":"@ORG",)"
                                      R"("state":"draft","outcome":null,"started_at":null,"ended_at":null})"));
  run.state = ExerciseRunState::completed;
  run.outcome = ExerciseOutcome::deserialize(kOutcomeText).value();
  run.started_at = -3;
  run.ended_at = 20;
  EXPECT_EQ(run.serialize(), with_ids(R"({"id":"@RUN","contract_id":"@CONTRACT","organization_id":"@ORG",)"
                                      R"("state":"completed","outcome":)") +
                                 kOutcomeText + R"(,"started_at":-3,"ended_at":20})");

  // The session repeats the check one level up: contract and run keep their own text inside it,
  // and an empty event list is written as [].
  ExerciseSession session{.contract = sample_contract(), .run = run, .events = {}, .creator_role_id = eid(kRoleId)};
  EXPECT_EQ(session.serialize(), R"({"contract":)" + kContract + R"(,"run":)" + run.serialize() +
                                     R"(,"events":[],"creator_role_id":")" + kRoleId + R"("})");
}

// A payload can be any kind of JSON value and is embedded as such, without quoting. Object keys
// are sorted at each depth, arrays are not reordered: {"z":1,"a":[{"y":0,"x":null}]} becomes
// {"a":[{"x":null,"y":0}],"z":1}.
TEST(ExerciseEventJson, PayloadsWrittenAsTheyAreWithKeysInByteOrder) {
  struct Case {
    std::string payload;  // as given
    std::string written;
  };
  const Case cases[] = {
      {R"({"reason":"r","message":"interrompu","b":{"z":1,"a":[{"y":0,"x":null}]}})",
       R"({"b":{"a":[{"x":null,"y":0}],"z":1},"message":"interrompu","reason":"r"})"},
      {R"([3,"x",null,{"b":1,"a":2}])", R"([3,"x",null,{"a":2,"b":1}])"},
      {"-7", "-7"},
      {"2.5", "2.5"},
      {"null", "null"},
      {R"("é « »")", R"("é « »")"},
  };
  std::vector<ExerciseEvent> events;
  std::string expected = "[";
  for (const auto& c : cases) {
    // The sorting comes from passing the payload through a parsed value before the compact text is
    // made, so the order in which keys were given is lost at this step.
    events.push_back(ExerciseEvent{.id = eid(kEventId),
                                   .run_id = eid(kRunId),
                                   .lane = EventLane::verifier,
                                   .at = -1,
                                   .payload = json::CompactText(json::Value::parse(c.payload))});
    // The event is already in the vector here, so a size above 1 means an earlier element exists
    // and needs a separator.
    if (events.size() > 1) expected += ",";
    expected += with_ids(R"({"id":"@EVENT","run_id":"@RUN","lane":"verifier","at":-1,"payload":)") + c.written + "}";
  }
  expected += "]";
  EXPECT_EQ(json::write(events), expected);

  // Copies keep the payload whatever its kind.
  std::vector<ExerciseEvent> copies = events;
  EXPECT_EQ(copies, events);

  EXPECT_EQ(json::write(std::vector<ExerciseEvent>{}), "[]");
}

// Converts single values instead of a document, so there is no line or column to report and
// messages are compared whole. Matching is exact: neither case nor the trailing blank in the last
// row is forgiven, and the blank stays visible in the message.
TEST(ExerciseStoredSpellings, ReadExactlyWithoutPosition) {
  EXPECT_EQ(json::enum_from_value<ExerciseRunState>(json::Value("in_progress")).value(), ExerciseRunState::in_progress);
  EXPECT_EQ(json::enum_from_value<EventLane>(json::Value("participant")).value(), EventLane::participant);
  EXPECT_EQ(json::enum_from_value<ExerciseRunState>(json::Value("Draft")).error().message,
            "unknown variant `Draft`, expected one of `draft`, `authorized`, `in_progress`, `interrupted`, "
            "`completed`, `aborted`");
  EXPECT_EQ(json::enum_from_value<EventLane>(json::Value("Technical")).error().message,
            "unknown variant `Technical`, expected one of `technical`, `participant`, `verifier`");
  EXPECT_EQ(json::enum_from_value<EventLane>(json::Value("technical ")).error().message,
            "unknown variant `technical `, expected one of `technical`, `participant`, `verifier`");
}

// Both enumerations are checked value by value against literal labels. The table is written by
// hand, so a new state is not covered until a row is added for it.
TEST(ExerciseLabels, FrenchLabelsInDeclarationOrder) {
  const std::pair<ExerciseRunState, std::string_view> states[] = {
      {ExerciseRunState::draft, "brouillon"},      {ExerciseRunState::authorized, "autorisé"},
      {ExerciseRunState::in_progress, "en cours"}, {ExerciseRunState::interrupted, "interrompu"},
      {ExerciseRunState::completed, "terminé"},    {ExerciseRunState::aborted, "annulé"},
  };
  for (const auto& [state, label] : states) EXPECT_EQ(label_fr(state), label);
  EXPECT_EQ(label_fr(ParticipantSignalKind::cannot_find_info), "je ne trouve pas l'information");
  EXPECT_EQ(label_fr(ParticipantSignalKind::procedure_mismatch), "la procédure ne correspond pas");
  EXPECT_EQ(label_fr(ParticipantSignalKind::must_ask_creator), "je dois demander au créateur");
}

}  // namespace
