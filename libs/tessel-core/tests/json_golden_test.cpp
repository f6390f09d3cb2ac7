// The bytes the writers give, against committed replies: the demo's, and a few records made by
// hand with every field set and every escape in their texts. A change of form shows here first.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessel_core/bundle.hpp"
#include "tessel_core/demo.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/graph.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/overview.hpp"
#include "tessel_core/pack.hpp"
#include "tessel_core/sheet.hpp"
#include "tessel_core/velisse.hpp"
#include "tessel_test/sources_for_program.hpp"

namespace json = tessel_core::json;
namespace ex = tessel_core::exercise;
namespace types = tessel_core::types;
namespace expr = tessel_core::expr;
using tessel_core::EntityId;
using tessel_core::OrganizationId;
using tessel_core::bundle::DemoBundle;

namespace {

// One value per line, in the order the test gives them.
std::vector<std::string> golden(std::string_view name) {
  std::ifstream in(std::string(TESSEL_GOLDEN_DIR) + "/" + std::string(name));
  // A file that can't be opened is a non-fatal failure here: the loop then reads nothing and the
  // empty result makes the count check in expect_golden fail as well.
  EXPECT_TRUE(in) << name;
  std::vector<std::string> lines;
  // Splitting on newlines works because JSON escapes a newline inside a string, so each compact
  // reply stays on one line. getline drops the line ending, so a final newline in the file adds no
  // entry, but a blank line after it would.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The helper returns void because ASSERT_EQ needs it. A wrong count leaves this helper only, not
// the calling test, so the files after it are still compared.
void expect_golden(std::string_view name, const std::vector<std::string>& written) {
  const auto expected = golden(name);
  // The counts must agree before the loop, which indexes expected with positions taken from
  // written.
  ASSERT_EQ(written.size(), expected.size()) << name;
  for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], expected[i]) << name << " line " << i + 1;
}

// Every escape the writer knows, every UTF-8 length, and characters it must leave alone.
constexpr std::string_view kEscapes = "q\"b\\s/n\nt\tr\rb\bf\f\x01\x1f\x7f é’😀 ǅ {}[]:,";

// The result is dereferenced unchecked, so the literals passed here must be valid ULIDs: 26
// characters, none of them I, L, O or U.
EntityId id(std::string_view text) { return *EntityId::parse(text); }
OrganizationId org() { return *OrganizationId::parse("01J7PX8M0000000000000000R1"); }

// The prefix differs from field to field, so two texts written under each other's keys would
// change the bytes instead of passing unnoticed.
std::string text(std::string_view prefix) { return std::string(prefix) + " " + std::string(kEscapes); }

types::Capability capability() {
  types::Capability c;
  c.id = id("01J7PX8M0000000000000000C1");
  c.organization_id = org();
  c.name = text("name");
  c.expected_result = text("result");
  c.quality_level = text("quality");
  // The lowest 64-bit value has no positive counterpart, so number formatting that negates first
  // and prints the digits after would overflow on it. The two timestamps below add the highest
  // value and a small negative one.
  c.max_delay_secs = INT64_MIN;
  c.validation_owner_role_id = id("01J7PX8M0000000000000000R2");
  // One expression holds every node kind the writer has to tell apart: an And over a leaf and an
  // Or, the Or over a leaf and a two-of-two KOfN. The leaves carry both values of their flag.
  c.dependency =
      expr::And{{expr::DependencyExpr::leaf(id("01J7PX8M0000000000000000D1"), true),
                 expr::Or{{expr::DependencyExpr::leaf(id("01J7PX8M0000000000000000D2"), false),
                           expr::KOfN{2,
                                      {expr::DependencyExpr::leaf(id("01J7PX8M0000000000000000D3"), true),
                                       expr::DependencyExpr::leaf(id("01J7PX8M0000000000000000D4"), true)}}}}}};
  c.selected_for_dashboard = true;
  c.created_at = INT64_MAX;
  c.updated_at = -1;
  return c;
}

// Every optional field is set here. The records test copies this proof and clears five of them to
// get the sparse form.
types::Proof proof() {
  types::Proof p;
  p.id = id("01J7PX8M0000000000000000P1");
  p.organization_id = org();
  p.status = types::ProofStatus::reviewed;
  p.subject_id = id("01J7PX8M0000000000000000C1");
  p.source_id = id("01J7PX8M0000000000000000S1");
  p.exercise_id = id("01J7PX8M0000000000000000E1");
  p.reviewer_role_id = id("01J7PX8M0000000000000000R2");
  p.protocol = text("protocol");
  p.observed_at = 1789257600;
  p.content_hash = "sha256:00ff";
  p.limits = text("limits");
  return p;
}

ex::ExerciseOutcome outcome() {
  // The blank outcome takes the id that session() also gives its run, so the two agree when the
  // outcome is nested there. The lines below then put at least one entry in each list.
  ex::ExerciseOutcome o = ex::ExerciseOutcome::blank(id("01J7PX8M0000000000000000E1"));
  o.run_state = ex::ExerciseRunState::completed;
  o.capability_outcome = tessel_core::eval::CapabilityOutcome::degraded;
  o.succeeded_mission = true;
  o.creator_interventions = {{1, id("01J7PX8M0000000000000000R2"), text("reason")}};
  o.participant_signals = {{2, ex::ParticipantSignalKind::procedure_mismatch, text("signal")}};
  o.technical_events = {{3, text("event")}};
  // The second finding has no criterion and an empty text, so one list covers a present optional,
  // an absent one and an empty string.
  o.verifier_findings = {{4, "sc-1", text("finding")}, {5, std::nullopt, ""}};
  o.corrective_actions = {{id("01J7PX8M0000000000000000A1"), text("action"), "verifier"}};
  o.partial_results = {{6, text("partial")}};
  o.provenance = {text("actor"), 7, text("note")};
  o.execution_limits = text("limits");
  return o;
}

ex::ExerciseSession session() {
  ex::ExerciseSession s;
  // The contract is filled in place through this reference, and the run and the authorization
  // below copy ids from it, so its own fields have to be set first.
  auto& c = s.contract;
  c.id = id("01J7PX8M0000000000000000K1");
  c.organization_id = org();
  c.capability_id = id("01J7PX8M0000000000000000C1");
  c.kind = ex::ExerciseKind::substitution;
  c.objective = text("objective");
  c.environment = {text("description"), text("locality")};
  c.allowed_documents = {id("01J7PX8M0000000000000000D1"), id("01J7PX8M0000000000000000D2")};
  c.allowed_access = {id("01J7PX8M0000000000000000D3")};
  c.success_criteria = {{"sc-1", text("criterion"), text("evidence")}};
  c.allowed_assistance = {true, true, false};
  c.stop_conditions = {text("stop"), ""};
  c.plan_version = 3;
  // The hash is computed from the contract itself, so it comes after the fields above. The
  // authorization then copies it along with the same plan version, 3; a field changed later would
  // leave both hashes out of date.
  c.parameters_hash = c.compute_parameters_hash();
  ex::Authorization a;
  a.granted_by = text("granted by");
  a.granted_at = 8;
  a.scope = {c.capability_id, c.kind, "sandbox", {id("01J7PX8M0000000000000000S1")}};
  a.expires_at = 9;
  a.plan_version = 3;
  a.parameters_hash = c.parameters_hash;
  c.authorization = a;
  s.run = {id("01J7PX8M0000000000000000E1"), c.id, org(), ex::ExerciseRunState::completed, outcome(), 10, 11};
  // In the raw string the backslashes belong to the JSON, so the parser decodes them and the
  // writer has to escape them again. The numbers cover negative, fractional, very large, negative
  // zero and the highest unsigned 64-bit value, and "z" stands before "a" so that the golden line
  // fixes the key order too.
  const auto payload = json::CompactText::parse(
      R"({"z":[1,-2,0.5,1e300,-0.0,18446744073709551615],"a":{"note":"\u0001 é \"x\"","ok":true,"none":null}})");
  // The first payload is dereferenced unchecked, so the literal above must stay valid JSON. The
  // second event has a default CompactText, which fixes how a payload that was never set is
  // written.
  s.events = {{id("01J7PX8M0000000000000000V1"), s.run.id, ex::EventLane::verifier, 12, *payload},
              {id("01J7PX8M0000000000000000V2"), s.run.id, ex::EventLane::participant, 13, json::CompactText()}};
  s.creator_role_id = id("01J7PX8M0000000000000000R2");
  return s;
}

tessel_core::sheet::MissionSheet sheet() {
  tessel_core::sheet::MissionSheet m;
  m.id = id("01J7PX8M0000000000000000M1");
  m.organization_id = org();
  m.capability_id = id("01J7PX8M0000000000000000C1");
  // This is the highest unsigned 32-bit value; written through a signed 32-bit integer it would
  // come out as -1.
  m.version = 4294967295U;
  m.title = text("title");
  m.markdown = text("# markdown");
  m.exceptions = {text("exception")};
  m.decisions = {text("decision"), ""};
  m.document_names = {text("document")};
  m.run_state_label = text("label");
  m.succeeded = true;
  m.content_hash = "sha256:abc";
  m.created_at = 14;
  return m;
}

}  // namespace

TEST(JsonGolden, DemoReplies) {
  const DemoBundle b = tessel_core::demo::demo_world();
  // These references point into the bundle, which is const and outlives them, so they hold to the
  // end of the test.
  const auto& subject = b.capabilities.front().id;
  const auto& run = b.runs.front();
  std::vector<ex::ExerciseEvent> events;
  // The bundle keeps the events of all runs in one list; this takes those of the first run, in the
  // bundle's order, since a session carries its own.
  for (const auto& e : b.events) {
    if (e.run_id == run.id) events.push_back(e);
  }
  const std::vector<ex::ExerciseSession> sessions{{b.contracts.front(), run, events, b.roles.at(1).id}};

  expect_golden("demo/bundle.json", {b.serialize()});
  expect_golden("demo/capabilities.json", {json::write(b.capabilities)});
  expect_golden("demo/overview.json", {json::write(tessel_core::overview::compute_overview(b))});
  std::vector<std::string> evaluations;
  for (int kind = 0; kind < 7; ++kind) {
    evaluations.push_back(json::write(*b.evaluate_id(subject, static_cast<types::ScenarioKind>(kind))));
  }
  expect_golden("demo/evaluations.json", evaluations);
  expect_golden("demo/graph.json", {json::write(*tessel_core::graph::graph_for_capability(b, subject, 64))});
  expect_golden("demo/note.json", {json::write(tessel_core::velisse::velisse_note(
                                      b, subject, tessel_core::velisse::VelisseAct::explain, nullptr))});
  expect_golden("demo/pack.json", {json::write(tessel_core::pack::preview_pack(b, {}))});
  expect_golden("demo/sessions.json", {json::write(sessions)});
}

TEST(JsonGolden, RecordsWithEveryFieldAndEscape) {
  types::Proof bare = proof();
  bare.source_id.reset();
  bare.exercise_id.reset();
  bare.reviewer_role_id.reset();
  bare.protocol.reset();
  bare.content_hash.reset();
  expect_golden("records/capability.json", {capability().serialize()});
  expect_golden("records/proofs.json", {proof().serialize(), bare.serialize()});
  expect_golden("records/session.json", {json::write(session())});
  // This line goes through a JSON value and its dump, not through json::write, so it checks that
  // route on its own.
  expect_golden("records/outcome_value.json", {outcome().serialize_value().dump()});
  expect_golden("records/sheet.json", {json::write(sheet())});
}

// Invalid UTF-8 never reaches a writer from outside; should it come from inside, the writer
// throws what nlohmann's own dump() throws.
TEST(JsonGolden, InvalidUtf8ThrowsLikeDump) {
  types::Document d;
  d.name = "ok";
  // 0xC3 opens a two-byte sequence, but 0x28 is an ordinary "(" and can't continue it, so decoding
  // fails at index 5 of the string.
  d.locator = std::string("bad \xC3\x28 byte");
  std::string dump_error;
  std::string writer_error;
  try {
    (void)nlohmann::json(d.locator).dump();
  } catch (const std::exception& e) {
    // nlohmann's message gives the index within the string, not within the output, so dumping the
    // locator alone can be compared with writing the whole document.
    dump_error = e.what();
  }
  try {
    (void)json::write(d);
  } catch (const std::exception& e) {
    writer_error = e.what();
  }
  // If neither call threw, both messages would be empty and equal, so this check keeps the
  // comparison below from passing for nothing.
  EXPECT_FALSE(dump_error.empty());
  EXPECT_EQ(writer_error, dump_error);
}
