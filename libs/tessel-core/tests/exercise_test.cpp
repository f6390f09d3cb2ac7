/*
 * Checks the life of an exercise session from drafting to proof. A session holds a contract, whose
 * canonical text gives the parameters hash, and a run, whose outcome gathers signals,
 * interventions, partial results and findings. Steps follow a fixed order: draft, authorise,
 * start, signal or interrupt and resume, then complete; each accepted step after authorising also
 * appends one event. Refused steps are compared through the serialised session, so a partial
 * change would show. Times are tested against a shared ticking clock that has to exist before the
 * session is made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessel_core/exercise.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json.hpp"
#include "tessel_test/sources.hpp"

namespace json = tessel_core::json;
namespace ids = tessel_core::ids;
namespace types = tessel_core::types;
namespace eval = tessel_core::eval;
using namespace tessel_core::exercise;
using tessel_core::CoreError;
using tessel_core::EntityId;
using tessel_core::OrganizationId;

namespace {

// These identifiers differ only in their last character, so an identifier that lands in the wrong
// field fails an equality check instead of passing by chance.
constexpr const char* kOrgId = "01HZX3K6Q8W9ABCDEFGHJKMNP1";
constexpr const char* kCapId = "01HZX3K6Q8W9ABCDEFGHJKMNP2";
constexpr const char* kDocA = "01HZX3K6Q8W9ABCDEFGHJKMNP3";
constexpr const char* kDocB = "01HZX3K6Q8W9ABCDEFGHJKMNP4";
constexpr const char* kRoleId = "01HZX3K6Q8W9ABCDEFGHJKMNP5";
constexpr const char* kOtherId = "01HZX3K6Q8W9ABCDEFGHJKMNP6";

// The result is unwrapped without a check, so only text that parses may be given here. The same
// holds for org().
EntityId eid(const char* text) { return EntityId::parse(text).value(); }
OrganizationId org() { return OrganizationId::parse(kOrgId).value(); }

// A clock that moves one second at every reading, so that each reading can be told apart.
struct TickingSources : tessel_test::TestSources {
  // The clock starts at 1700000000 with a step of 1. The object is never passed to the code under
  // test, yet its times are expected there, so it must be built before the first session and
  // outlive the calls. The tests also rely on now() showing the value that the next reading will
  // take, without using it up.
  TickingSources() : TestSources(1'700'000'000, 1) {}
};

// The name carries its own French quotation marks, so that the drafted objective shows them nested
// and unchanged. The owner role set here is what later becomes the session's creator_role_id;
// without it, that field stays empty.
types::Capability capability(bool with_owner) {
  types::Capability cap;
  cap.id = eid(kCapId);
  cap.organization_id = org();
  cap.name = "Paie « mensuelle »";
  if (with_owner) cap.validation_owner_role_id = eid(kRoleId);
  return cap;
}

// The session comes back in draft with its two documents in the order A, B. Making it draws
// identifiers and reads the clock, so expected times must be taken after this call.
ExerciseSession draft_session(bool with_owner = true) {
  return ExerciseSession::human_takeover_draft(org(), capability(with_owner), {eid(kDocA), eid(kDocB)}).value();
}

// Builds the expected text through CoreError itself. Tests that use it therefore check which two
// labels a refusal names, and not the wording of the sentence around them.
std::string illegal(std::string_view from, std::string_view to) {
  return CoreError::illegal_transition(std::string(from), std::string(to)).text();
}

// ---------------------------------------------------------------------------------------------
// Drafting.

TEST(ExerciseDrafting, StandardHumanTakeoverDraft) {
  TickingSources sources;
  const ExerciseSession session = draft_session();
  const ExerciseContract& c = session.contract;
  EXPECT_EQ(c.organization_id, org());
  EXPECT_EQ(c.capability_id, eid(kCapId));
  EXPECT_EQ(c.kind, ExerciseKind::human_takeover);
  // The capability name goes into the objective as it is: its quotation marks are neither escaped
  // nor replaced, which leaves one pair inside another.
  EXPECT_EQ(
      c.objective,
      "Reprendre la mission « Paie « mensuelle » » avec les seuls moyens préparés, sans aide cachée du créateur.");
  EXPECT_EQ(c.environment, (ExerciseEnvironment{"Reprise humaine locale, hors production.", "local"}));
  EXPECT_EQ(c.allowed_documents, (std::vector<EntityId>{eid(kDocA), eid(kDocB)}));
  EXPECT_TRUE(c.allowed_access.empty());
  EXPECT_EQ(c.success_criteria,
            (std::vector<SuccessCriterion>{{"sc-1", "La mission est menée avec les seuls documents et accès autorisés.",
                                            "Constat humain du vérificateur (identifiant d'exercice), jamais un "
                                            "jugement d'IA."}}));
  EXPECT_EQ(c.stop_conditions,
            (std::vector<std::string>{"demande au créateur hors contrat", "perte d'accès non prévue"}));
  EXPECT_EQ(c.allowed_assistance, (AssistancePolicy{false, true, false}));
  EXPECT_EQ(c.plan_version, 1u);
  EXPECT_FALSE(c.authorization.has_value());
  // Drafting already stores the hash. Later checks compare this stored value, so it has to agree
  // with the parameters from the start.
  EXPECT_EQ(c.parameters_hash, c.compute_parameters_hash());

  const ExerciseRun& run = session.run;
  EXPECT_NE(run.id, c.id);
  EXPECT_EQ(run.contract_id, c.id);
  EXPECT_EQ(run.organization_id, org());
  EXPECT_EQ(run.state, ExerciseRunState::draft);
  EXPECT_FALSE(run.started_at || run.ended_at);
  // An outcome exists as soon as the session is drafted. The assertion is fatal because the
  // reference taken below dereferences it.
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_TRUE(session.events.empty());
  EXPECT_EQ(session.creator_role_id, eid(kRoleId));

  const ExerciseOutcome& o = *run.outcome;
  // The outcome points to the run and not to the contract; the two have different identifiers, as
  // checked above.
  EXPECT_EQ(o.exercise_id, run.id);
  EXPECT_EQ(o.run_state, ExerciseRunState::draft);
  EXPECT_FALSE(o.capability_outcome || o.succeeded_mission);
  EXPECT_TRUE(o.creator_interventions.empty() && o.participant_signals.empty() && o.technical_events.empty() &&
              o.verifier_findings.empty() && o.corrective_actions.empty() && o.partial_results.empty());
  EXPECT_EQ(o.provenance.actor, "opérateur");
  // now() shows the next reading, so now() - 1 is the last one taken. This makes the outcome's
  // provenance the final clock reading of the whole draft; an extra reading after it would break
  // the equality.
  EXPECT_EQ(o.provenance.recorded_at, sources.now() - 1);
  EXPECT_EQ(o.provenance.note, "exercice humain ; l'IA n'est pas juge");
  EXPECT_EQ(o.execution_limits, "exercice humain, hors sandbox technique, hors production");

  // Without a validation owner and without documents.
  auto bare = ExerciseSession::human_takeover_draft(org(), capability(false), {}).value();
  // A missing owner role is no reason to refuse a draft. The session just has no creator role,
  // which matters later when an intervention has to name one.
  EXPECT_FALSE(bare.creator_role_id.has_value());
  EXPECT_TRUE(bare.contract.allowed_documents.empty());
  // An empty list is written as [] and not left out, so the hashed text has the same keys whether
  // or not there are documents.
  EXPECT_NE(bare.contract.parameters_canonical_text().find(R"("allowed_documents":[])"), std::string::npos);
}

TEST(ExerciseDrafting, RefusesADraftThatLetsTheAiJudgeAndDrawsNoIdentifier) {
  TickingSources sources;
  // All three assistance flags are on and the plan version is 0. Only the flag that lets the AI
  // judge is turned off further down, and the draft then passes, which shows that the other two
  // flags and the 0 were not what caused the refusal.
  ExerciseDraft draft{.organization_id = org(),
                      .capability_id = eid(kCapId),
                      .objective = "o",
                      .environment = {"d", "l"},
                      .allowed_documents = {},
                      .allowed_access = {},
                      .success_criteria = {},
                      .stop_conditions = {},
                      .creator_role_id = std::nullopt,
                      .plan_version = 0,
                      .allowed_assistance = {true, true, true},
                      .kind = ExerciseKind::substitution};
  // The count is taken before the call and compared after it: the refusal must come before an
  // identifier is drawn, so that a refused draft leaves the sequence of identifiers where it was.
  const auto calls = sources.draws();
  auto refused = ExerciseSession::from_draft(draft);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::ai_may_not_judge_success());
  EXPECT_EQ(sources.draws(), calls);

  // Any plan version is taken, 0 included, and the fields pass unchanged.
  draft.allowed_assistance.ai_may_judge_success = false;
  auto made = ExerciseSession::from_draft(draft).value();
  EXPECT_EQ(made.contract.plan_version, 0u);
  EXPECT_EQ(made.contract.kind, ExerciseKind::substitution);
  EXPECT_FALSE(made.creator_role_id.has_value());
}

// ---------------------------------------------------------------------------------------------
// Parameters hash.

ExerciseContract hashed_contract() {
  // Fixed values instead of a drafted session, so that the canonical text can be written out in
  // full. The objective mixes non-ASCII characters, quotes, a line feed and a control character to
  // exercise each kind of escaping. The stored hash is deliberately not a real one: computing must
  // not read it.
  return ExerciseContract{
      .id = eid(kOtherId),
      .organization_id = org(),
      .capability_id = eid(kCapId),
      .kind = ExerciseKind::human_takeover,
      .objective = "Reprendre « Paie » / \"vite\"\nFin\x01",
      .environment = {"Reprise locale", "local"},
      .allowed_documents = {eid(kDocA), eid(kDocB)},
      .allowed_access = {eid(kRoleId)},
      .success_criteria = {{"sc-1", "d", "e"}},
      .allowed_assistance = {false, true, false},
      .stop_conditions = {"perte d'accès", "fin"},
      .authorization = std::nullopt,
      .plan_version = 7,
      .parameters_hash = "sha256:stored",
  };
}

TEST(ExerciseParametersHash, CanonicalTextGolden) {
  const ExerciseContract c = hashed_contract();
  const std::string golden = std::string(R"({"allowed_access":[")") + kRoleId +
                             R"("],"allowed_assistance":{"ai_critique_docs_allowed":true,"ai_may_judge_success":false,)"
                             R"("creator_help_allowed":false},"allowed_documents":[")" +
                             kDocA + R"(",")" + kDocB + R"("],"capability_id":")" + kCapId +
                             R"(","environment":{"description":"Reprise locale","locality":"local"},)"
                             R"("kind":"human_takeover","objective":"Reprendre « Paie » / \"vite\"\nFin\u0001",)"
                             R"("plan_version":7,"stop_conditions":["perte d'accès","fin"],)"
                             R"("success_criteria":[{"description":"d","expected_evidence":"e","id":"sc-1"}]})";
  const std::string text = c.parameters_canonical_text();
  EXPECT_EQ(text, golden);
  EXPECT_NE(text.find("\xC2\xAB"), std::string::npos);  // « as its own bytes
  // The hash is taken over exactly the bytes of the canonical text. A change in spacing, key order
  // or escaping would therefore give each existing contract a different hash.
  EXPECT_EQ(c.compute_parameters_hash(), ids::sha256_bytes(golden));
  // 71 is the prefix "sha256:" with 7 characters plus 64 hexadecimal digits for 32 bytes.
  EXPECT_EQ(c.compute_parameters_hash().size(), 71u);
}

TEST(ExerciseParametersHash, ChangesWithParametersOnly) {
  const ExerciseContract base = hashed_contract();
  const std::string hash = base.compute_parameters_hash();
  // Each case makes one change to a copy of the base contract; same says whether the hash must
  // survive it.
  struct Case {
    const char* label;
    std::function<void(ExerciseContract&)> change;
    bool same;
  };
  // The first four changes touch what the hash leaves out. This is what allows an authorisation to
  // be attached to a contract without invalidating the hash it was granted for. The others touch
  // hashed parameters, and even swapping two documents or adding one space to the objective counts
  // as a change.
  const Case cases[] = {
      {"organisation", [](ExerciseContract& c) { c.organization_id = OrganizationId::generate(); }, true},
      {"identifier", [](ExerciseContract& c) { c.id = EntityId::generate(); }, true},
      {"authorisation", [](ExerciseContract& c) { c.authorization = Authorization::grant_for(c, "x"); }, true},
      {"stored hash", [](ExerciseContract& c) { c.parameters_hash = "sha256:other"; }, true},
      {"document order", [](ExerciseContract& c) { std::swap(c.allowed_documents[0], c.allowed_documents[1]); }, false},
      {"plan version", [](ExerciseContract& c) { c.plan_version = 8; }, false},
      {"capability", [](ExerciseContract& c) { c.capability_id = eid(kDocA); }, false},
      {"kind", [](ExerciseContract& c) { c.kind = ExerciseKind::technical_reconstruction; }, false},
      {"objective", [](ExerciseContract& c) { c.objective += " "; }, false},
      {"environment", [](ExerciseContract& c) { c.environment.locality = "distant"; }, false},
      {"access", [](ExerciseContract& c) { c.allowed_access.clear(); }, false},
      {"criteria", [](ExerciseContract& c) { c.success_criteria[0].id = "sc-2"; }, false},
      {"assistance", [](ExerciseContract& c) { c.allowed_assistance.creator_help_allowed = true; }, false},
      {"stop conditions", [](ExerciseContract& c) { c.stop_conditions.pop_back(); }, false},
  };
  for (const auto& c : cases) {
    // A new copy for each case keeps the changes from adding up; otherwise an earlier change would
    // hide whether the present one has an effect.
    ExerciseContract changed = base;
    c.change(changed);
    EXPECT_EQ(changed.compute_parameters_hash() == hash, c.same) << c.label;
  }
}

// ---------------------------------------------------------------------------------------------
// Authorising.

TEST(ExerciseAuthorize, GrantThenAuthorize) {
  TickingSources sources;
  ExerciseSession session = draft_session();
  // Taken just before the grant, this is the value that the grant's own clock reading must return.
  // Taking it after the call would give a time one second too late.
  const std::int64_t granted_at = sources.now();
  Authorization first = Authorization::grant_for(session.contract, "opérateur local");
  EXPECT_EQ(first.granted_by, "opérateur local");
  EXPECT_EQ(first.granted_at, granted_at);
  EXPECT_EQ(first.scope.capability_id, session.contract.capability_id);
  EXPECT_EQ(first.scope.exercise_kind, session.contract.kind);
  EXPECT_FALSE(first.scope.sandbox_profile || first.expires_at);
  // The grant copies its scope, plan version and hash from the contract as it stands. No sandbox
  // profile and no expiry are set by default.
  EXPECT_EQ(first.scope.source_ids, session.contract.allowed_documents);
  EXPECT_EQ(first.plan_version, session.contract.plan_version);
  EXPECT_EQ(first.parameters_hash, session.contract.parameters_hash);

  ASSERT_TRUE(session.authorize(first));
  EXPECT_EQ(session.run.state, ExerciseRunState::authorized);
  EXPECT_EQ(session.run.outcome->run_state, ExerciseRunState::authorized);
  EXPECT_EQ(session.contract.authorization, first);
  // Authorising leaves no trace in the event log; the first event of a run comes from start.
  EXPECT_TRUE(session.events.empty());

  // A session that is already authorised accepts a new grant, which replaces the first one.
  Authorization second = Authorization::grant_for(session.contract, "second");
  ASSERT_TRUE(session.authorize(second));
  EXPECT_EQ(session.contract.authorization->granted_by, "second");

  // Hashes are compared as stored: a contract changed after drafting still accepts its own grant.
  ExerciseSession changed = draft_session();
  // The stored hash is now out of date with the objective. The grant copies that same stored
  // value, so both sides still match. Recomputing the hash inside authorize would make this case
  // fail.
  changed.contract.objective = "autre";
  EXPECT_TRUE(changed.authorize(Authorization::grant_for(changed.contract, "x")));
}

// The order under test is: AI flag, run state, plan version, parameters hash, capability, kind.
// Most refused cases break one check together with later ones, so the message that comes back
// tells which check ran first.
TEST(ExerciseAuthorize, ChecksInOrderAndChangesNothingOnRefusal) {
  TickingSources sources;
  struct Case {
    const char* label;
    ExerciseRunState state;
    bool ai_judges;
    std::function<void(Authorization&)> alter;
    std::string message;  // empty: accepted
  };
  // Breaks all four comparisons at once. A draft has plan version 1, so the grant then says 2. In
  // a draft the message must be the one about the plan version; in a state that refuses, none of
  // the four may be mentioned.
  auto wrong_everywhere = [](Authorization& a) {
    a.plan_version += 1;
    a.parameters_hash = "sha256:x";
    a.scope.capability_id = eid(kOtherId);
    a.scope.exercise_kind = ExerciseKind::substitution;
  };
  const std::string plan = "autorisation invalide : plan_version ne correspond pas ; l'autorisation est invalidée";
  // Read from top to bottom, the cases walk down the order of checks: the flag wins over a
  // completed state, the state wins over four wrong fields, then plan version over hash, hash over
  // capability, and capability over kind. The last case alters only fields that authorize does not
  // compare, and the grant is accepted as given.
  const Case cases[] = {
      {"AI flag before the state", ExerciseRunState::completed, true, wrong_everywhere,
       "l'IA ne peut pas juger le succès d'un exercice"},
      {"in progress, wrong everywhere", ExerciseRunState::in_progress, false, wrong_everywhere,
       illegal("en cours", "autorisé")},
      {"interrupted", ExerciseRunState::interrupted, false, [](Authorization&) {}, illegal("interrompu", "autorisé")},
      {"completed", ExerciseRunState::completed, false, [](Authorization&) {}, illegal("terminé", "autorisé")},
      {"aborted", ExerciseRunState::aborted, false, [](Authorization&) {}, illegal("annulé", "autorisé")},
      {"draft, wrong everywhere", ExerciseRunState::draft, false, wrong_everywhere, plan},
      {"plan version and hash", ExerciseRunState::authorized, false,
       [](Authorization& a) {
         a.plan_version = 9;
         a.parameters_hash = "sha256:x";
       },
       plan},
      {"hash and capability", ExerciseRunState::draft, false,
       [](Authorization& a) {
         a.parameters_hash = "sha256:x";
         a.scope.capability_id = eid(kOtherId);
       },
       "autorisation invalide : parameters_hash ne correspond pas ; l'autorisation est invalidée"},
      {"capability and kind", ExerciseRunState::draft, false,
       [](Authorization& a) {
         a.scope.capability_id = eid(kOtherId);
         a.scope.exercise_kind = ExerciseKind::substitution;
       },
       "autorisation invalide : l'autorisation n'est pas réutilisable pour une autre mission"},
      {"kind", ExerciseRunState::draft, false,
       [](Authorization& a) { a.scope.exercise_kind = ExerciseKind::technical_reconstruction; },
       "autorisation invalide : le type d'exercice de l'autorisation ne correspond pas"},
      {"what is not compared", ExerciseRunState::draft, false,
       [](Authorization& a) {
         a.scope.source_ids.clear();
         a.scope.sandbox_profile = "bac à sable";
         a.granted_by = "quelqu'un";
         a.granted_at = -1;
         a.expires_at = 1;  // long past
       },
       ""},
  };
  for (const auto& c : cases) {
    ExerciseSession session = draft_session();
    // The state is set by hand, both in the run and in its outcome, because some of these states
    // could not be reached without first passing the checks being tested.
    session.run.state = c.state;
    session.run.outcome->run_state = c.state;
    // Set after drafting, since a draft with this flag on is refused. The stored hash does not
    // follow the change, and the grant made next copies it, so the hash comparison still passes in
    // the other cases.
    session.contract.allowed_assistance.ai_may_judge_success = c.ai_judges;
    Authorization authorization = Authorization::grant_for(session.contract, "opérateur local");
    c.alter(authorization);
    // The serialised text is taken after the set-up and before the call. Comparing all of it shows
    // that a refusal touches neither contract, run, outcome nor events.
    const std::string before = session.serialize();
    auto result = session.authorize(authorization);
    if (c.message.empty()) {
      ASSERT_TRUE(result) << c.label << ": " << result.error().text();
      EXPECT_EQ(session.contract.authorization, authorization) << c.label;
      continue;
    }
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error().text(), c.message) << c.label;
    EXPECT_EQ(session.serialize(), before) << c.label;
  }
}

// ---------------------------------------------------------------------------------------------
// The state machine.

enum class Op { authorize, start, signal, interrupt, complete, resume, retry };

TEST(ExerciseStateMachine, AcceptedStepsAndRefusals) {
  TickingSources sources;
  constexpr ExerciseRunState kStates[] = {ExerciseRunState::draft,       ExerciseRunState::authorized,
                                          ExerciseRunState::in_progress, ExerciseRunState::interrupted,
                                          ExerciseRunState::completed,   ExerciseRunState::aborted};
  // accepted_in lists the states in which the step must succeed. The last field is what a refusal
  // names as its target, and this is not always a state: signal, interrupt and complete share
  // "action d'exercice", and a retry names "nouvelle tentative".
  struct Row {
    Op op;
    const char* name;
    std::vector<ExerciseRunState> accepted_in;
    std::optional<ExerciseRunState> next;  // none: the session is not changed (retry)
    const char* to;
  };
  using S = ExerciseRunState;
  const Row rows[] = {
      {Op::authorize, "authorize", {S::draft, S::authorized}, S::authorized, "autorisé"},
      {Op::start, "start", {S::authorized}, S::in_progress, "en cours"},
      {Op::signal, "signal", {S::in_progress}, S::in_progress, "action d'exercice"},
      {Op::interrupt, "interrupt", {S::in_progress}, S::interrupted, "action d'exercice"},
      {Op::complete, "complete", {S::in_progress}, S::completed, "action d'exercice"},
      {Op::resume, "resume", {S::interrupted}, S::in_progress, "en cours"},
      {Op::retry, "retry_from", {S::interrupted, S::completed}, std::nullopt, "nouvelle tentative"},
  };
  // Seven steps in six states give 42 combinations, each on a new session. A state added to the
  // machine has to be added to kStates as well, or its combinations go untested.
  for (const auto& row : rows) {
    for (ExerciseRunState state : kStates) {
      ExerciseSession session = draft_session();
      session.run.state = state;
      session.run.outcome->run_state = state;
      const std::string before = session.serialize();
      // A default-built result counts as success, so the branches below that return something
      // other than void only have to copy an error into it.
      std::expected<void, CoreError> result;
      std::optional<ExerciseSession> retried;
      switch (row.op) {
        case Op::authorize:
          // The grant is made from the session itself and matches it, which leaves the run state
          // as the only possible reason for a refusal.
          result = session.authorize(Authorization::grant_for(session.contract, "x"));
          break;
        case Op::start:
          result = session.start();
          break;
        case Op::signal:
          result = session.signal(ParticipantSignalKind::procedure_mismatch, "note");
          break;
        case Op::interrupt: {
          // interrupt and complete return the outcome on success, which does not fit a result
          // without a value; only the error is carried over. The outcome itself is checked in the
          // full scenario.
          auto r = session.interrupt("raison");
          if (!r) result = std::unexpected(r.error());
          break;
        }
        case Op::complete: {
          auto r = session.complete(true, "note");
          if (!r) result = std::unexpected(r.error());
          break;
        }
        case Op::resume:
          result = session.resume();
          break;
        case Op::retry: {
          // retry_from builds a separate session and gets the earlier one as input. The new
          // session is kept aside, so that the old one can be compared with its serialised text.
          auto r = ExerciseSession::retry_from(session, "ailleurs");
          if (r)
            retried = std::move(*r);
          else
            result = std::unexpected(r.error());
          break;
        }
      }
      const bool accepted = std::find(row.accepted_in.begin(), row.accepted_in.end(), state) != row.accepted_in.end();
      const std::string where = std::string(row.name) + " in " + std::string(label_fr(state));
      if (!accepted) {
        ASSERT_FALSE(result) << where;
        // For example, start in a draft must be refused with the pair of labels for draft and "en
        // cours". The text is built from label_fr, so the label of the current state has to be
        // passed on and not its identifier.
        EXPECT_EQ(result.error().text(), illegal(label_fr(state), row.to)) << where;
        EXPECT_EQ(session.serialize(), before) << where;
        continue;
      }
      ASSERT_TRUE(result) << where << ": " << result.error().text();
      if (row.next) {
        EXPECT_EQ(session.run.state, *row.next) << where;
        // signal leaves the outcome's state alone; the other steps copy the run's new state.
        EXPECT_EQ(session.run.outcome->run_state, row.op == Op::signal ? state : *row.next) << where;
      } else {
        EXPECT_EQ(session.serialize(), before) << where;
        ASSERT_TRUE(retried) << where;
        EXPECT_EQ(retried->run.state, ExerciseRunState::draft) << where;
      }
    }
  }
}

std::string payload(const ExerciseEvent& e) { return e.payload.text(); }

TEST(ExerciseStateMachine, FullScenario) {
  TickingSources sources;
  ExerciseSession session = draft_session();
  ASSERT_TRUE(session.authorize(Authorization::grant_for(session.contract, "opérateur local")));
  const EntityId run_id = session.run.id;

  // Each t_ value is taken just before its step and equals the first clock reading inside that
  // step. The step's records carry this time; the event added afterwards carries a later one.
  const std::int64_t t_start = sources.now();
  ASSERT_TRUE(session.start());
  EXPECT_EQ(session.run.started_at, t_start);

  const std::int64_t t_ask = sources.now();
  ASSERT_TRUE(session.signal(ParticipantSignalKind::must_ask_creator, "où est le mot de passe ?"));
  const std::int64_t t_find = sources.now();
  ASSERT_TRUE(session.signal(ParticipantSignalKind::cannot_find_info, ""));

  const std::int64_t t_interrupt = sources.now();
  auto interrupted = session.interrupt("coupure réseau");
  ASSERT_TRUE(interrupted);
  EXPECT_EQ(session.run.ended_at, t_interrupt);
  // The caller gets the same outcome that the session stores, after the interruption has been
  // recorded in it.
  EXPECT_EQ(*interrupted, *session.run.outcome);
  // The summary inserts the last partial result as it is. The reason has no full stop here, so the
  // next sentence follows it directly.
  EXPECT_EQ(interrupted->summary_fr(),
            "L'exercice a été interrompu. Interrompu, résultats partiels conservés : coupure réseau Un exercice "
            "interrompu n'est pas un succès.");

  const std::int64_t t_resume = sources.now();
  ASSERT_TRUE(session.resume());
  // Resuming clears the end time, as the run is open again. The start time stays that of the first
  // start, as checked after completion.
  EXPECT_FALSE(session.run.ended_at.has_value());

  const std::int64_t t_complete = sources.now();
  // The note consists of a space, a no-break space and a tab. It must be stored unchanged as a
  // finding while being treated as blank when corrective actions are built.
  auto completed = session.complete(false, " \u00A0\t");
  ASSERT_TRUE(completed);

  const ExerciseRun& run = session.run;
  EXPECT_EQ(run.state, ExerciseRunState::completed);
  EXPECT_EQ(run.started_at, t_start);
  EXPECT_EQ(run.ended_at, t_complete);

  const ExerciseOutcome& o = *run.outcome;
  EXPECT_EQ(*completed, o);
  EXPECT_EQ(o.run_state, ExerciseRunState::completed);
  EXPECT_FALSE(o.succeeded_mission);
  // A failed mission gives blocked. The next test completes with success and gets maintained, even
  // though the creator had to step in.
  EXPECT_EQ(o.capability_outcome, eval::CapabilityOutcome::blocked);

  EXPECT_EQ(o.participant_signals, (std::vector<ParticipantSignal>{
                                       {t_ask, ParticipantSignalKind::must_ask_creator, "où est le mot de passe ?"},
                                       {t_find, ParticipantSignalKind::cannot_find_info, ""}}));
  // One must_ask_creator signal leaves three records with the same time: the signal, this
  // intervention in the name of the creator role, and a partial result.
  EXPECT_EQ(o.creator_interventions, (std::vector<Intervention>{{t_ask, eid(kRoleId), "où est le mot de passe ?"}}));
  // A signal's description is the French label, a dash and the note; an empty note leaves the dash
  // with nothing after it. Resuming adds an entry too, and completing adds none, which is why the
  // list ends with the resumption.
  EXPECT_EQ(o.partial_results, (std::vector<PartialResult>{
                                   {t_ask, "je dois demander au créateur — où est le mot de passe ?"},
                                   {t_find, "je ne trouve pas l'information — "},
                                   {t_interrupt, "Interrompu, résultats partiels conservés : coupure réseau"},
                                   {t_resume, "Exercice repris après interruption ; les constats précédents restent."},
                               }));
  EXPECT_EQ(o.verifier_findings, (std::vector<VerifierFinding>{{t_complete, "sc-1", " \u00A0\t"}}));
  EXPECT_TRUE(o.technical_events.empty());
  // The blank verifier note and the empty participant note give no action; the signal to the
  // creator counts once, through its intervention.
  ASSERT_EQ(o.corrective_actions.size(), 1u);
  EXPECT_EQ(o.corrective_actions[0].description, "où est le mot de passe ?");
  EXPECT_EQ(o.corrective_actions[0].origin, "creator");
  // The last finding's note is joined with one space and not trimmed: the double space here is
  // that separator followed by the note's own first space.
  EXPECT_EQ(o.summary_fr(), "La mission n'a pas abouti.  \u00A0\t");

  // step_time is the reading taken before the step, used below as a strict lower bound for its
  // event and a strict upper bound for the one before.
  struct Expected {
    EventLane lane;
    std::int64_t step_time;
    std::string payload;
  };
  // Six steps, six events. The lane tells who speaks: start, interrupt and resume are technical,
  // signals belong to the participant and the completion to the verifier.
  const Expected expected[] = {
      {EventLane::technical, t_start, R"({"message":"exercice démarré"})"},
      {EventLane::participant, t_ask, R"({"kind":"must_ask_creator","note":"où est le mot de passe ?"})"},
      {EventLane::participant, t_find, R"({"kind":"cannot_find_info","note":""})"},
      {EventLane::technical, t_interrupt, R"({"message":"interrompu","reason":"coupure réseau"})"},
      {EventLane::technical, t_resume, R"({"message":"repris après interruption"})"},
      {EventLane::verifier, t_complete, R"({"note":" \u00A0\t","succeeded":false})"},
  };
  // Fatal, because the loop indexes the session's events by the length of the expected list.
  ASSERT_EQ(session.events.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const ExerciseEvent& e = session.events[i];
    EXPECT_EQ(e.lane, expected[i].lane) << i;
    EXPECT_EQ(e.run_id, run_id) << i;
    EXPECT_EQ(payload(e), json::Value::parse(expected[i].payload).dump()) << i;
    // The entry reads the clock again, after the step's own reading.
    EXPECT_GT(e.at, expected[i].step_time) << i;
    if (i + 1 < std::size(expected)) {
      EXPECT_LT(e.at, expected[i + 1].step_time) << i;
    }
  }
  EXPECT_NE(session.events[0].id, session.events[1].id);
  // The verifier payload's keys are written in byte order.
  EXPECT_EQ(json::write(session.events.back().payload), "{\"note\":\" \u00A0\\t\",\"succeeded\":false}");
}

TEST(ExerciseStateMachine, SignalsAndInterruptionsDetails) {
  TickingSources sources;
  // Without a creator role, each intervention names a fresh identifier.
  ExerciseSession session = draft_session(false);
  ASSERT_TRUE(session.authorize(Authorization::grant_for(session.contract, "x")));
  ASSERT_TRUE(session.start());
  // An empty note still makes an intervention. It is only left out when corrective actions are
  // built, so two interventions later give a single action.
  ASSERT_TRUE(session.signal(ParticipantSignalKind::must_ask_creator, ""));
  ASSERT_TRUE(session.signal(ParticipantSignalKind::must_ask_creator, "b"));
  const auto& interventions = session.run.outcome->creator_interventions;
  ASSERT_EQ(interventions.size(), 2u);
  EXPECT_NE(interventions[0].by_role_id, interventions[1].by_role_id);
  EXPECT_EQ(session.run.outcome->partial_results[0].description, "je dois demander au créateur — ");

  auto done = session.complete(true, "rien à redire").value();
  EXPECT_EQ(done.capability_outcome, eval::CapabilityOutcome::maintained);
  // A success gives no verifier action; the empty reason gives none, "b" one.
  ASSERT_EQ(done.corrective_actions.size(), 1u);
  EXPECT_EQ(done.corrective_actions[0].origin, "creator");

  // The first interruption of a run without partial results takes the short form; a stored run
  // without outcome gets a blank one.
  ExerciseSession stored = draft_session();
  // Imitates a run loaded from storage: in progress, but without an outcome. The step must create
  // one that points to this run, and must not depend on an earlier step having done so.
  stored.run.state = ExerciseRunState::in_progress;
  stored.run.outcome.reset();
  auto first = stored.interrupt("").value();
  EXPECT_EQ(first.exercise_id, stored.run.id);
  EXPECT_EQ(first.partial_results.back().description, "Interrompu : ");
  // An interruption gives no verdict on the capability; this field is filled by completion.
  EXPECT_FALSE(first.capability_outcome.has_value());
  ASSERT_TRUE(stored.resume());
  // The wording depends on whether partial results exist. The first interruption found none and
  // left "Interrompu : "; by now that entry and the one from resuming are there, so the long form
  // is used.
  EXPECT_EQ(stored.interrupt("encore").value().partial_results.back().description,
            "Interrompu, résultats partiels conservés : encore");

  // A signal on a stored run without outcome leaves the new outcome's state in draft.
  ExerciseSession bare = draft_session();
  bare.run.state = ExerciseRunState::in_progress;
  bare.run.outcome.reset();
  ASSERT_TRUE(bare.signal(ParticipantSignalKind::procedure_mismatch, "n"));
  EXPECT_EQ(bare.run.outcome->run_state, ExerciseRunState::draft);
}

TEST(ExerciseStateMachine, CorrectiveActionsOrderOnFailure) {
  TickingSources sources;
  ExerciseSession session = draft_session();
  ASSERT_TRUE(session.authorize(Authorization::grant_for(session.contract, "x")));
  ASSERT_TRUE(session.start());
  // The participant speaks first and the creator is asked second, the reverse of the expected
  // order of actions. This shows that actions are grouped by origin and not by time.
  ASSERT_TRUE(session.signal(ParticipantSignalKind::procedure_mismatch, " étape 3 "));
  ASSERT_TRUE(session.signal(ParticipantSignalKind::must_ask_creator, "clé"));
  auto outcome = session.complete(false, "échec").value();
  // Reduced to origin and description, because the identifiers are newly drawn and could not be
  // written in the expected list. The spaces around " étape 3 " must survive: a note is tested for
  // blankness but not trimmed.
  std::vector<std::pair<std::string, std::string>> actions;
  for (const auto& a : outcome.corrective_actions) actions.emplace_back(a.origin, a.description);
  EXPECT_EQ(actions, (std::vector<std::pair<std::string, std::string>>{
                         {"verifier", "échec"}, {"creator", "clé"}, {"participant", " étape 3 "}}));
  EXPECT_NE(outcome.corrective_actions[0].id, outcome.corrective_actions[1].id);
}

// ---------------------------------------------------------------------------------------------
// Summary, retry, proof, command spellings.

TEST(ExerciseSummaryFr, Cases) {
  // Starts from a blank outcome and sets only what the summary reads, without a session. Partial
  // results and findings are added by hand below where a case needs them.
  auto outcome = [](ExerciseRunState state, bool succeeded, std::vector<std::string> reasons) {
    ExerciseOutcome o = ExerciseOutcome::blank(eid(kOtherId));
    o.run_state = state;
    o.succeeded_mission = succeeded;
    for (auto& r : reasons) o.creator_interventions.push_back({1, eid(kRoleId), std::move(r)});
    return o;
  };
  struct Case {
    const char* label;
    ExerciseOutcome outcome;
    std::string summary;
  };
  // The success flag is on and there is an intervention, yet the summary must report the
  // interruption: the run state is looked at before success.
  ExerciseOutcome interrupted = outcome(ExerciseRunState::interrupted, true, {"x"});
  interrupted.partial_results.push_back({1, "Interrompu : panne."});
  ExerciseOutcome interrupted_empty = outcome(ExerciseRunState::aborted, false, {});
  interrupted_empty.partial_results.push_back({1, "avant"});
  // Only the last partial result counts. As it is empty it is dropped, and the summary does not
  // fall back on the earlier "avant".
  interrupted_empty.partial_results.push_back({2, ""});
  ExerciseOutcome failed = outcome(ExerciseRunState::completed, false, {"x"});
  failed.verifier_findings.push_back({1, "sc-1", "premier"});
  // Three spaces are blank but not empty, so they are kept: the expected summary ends with four
  // spaces, one separator and three from the note. The next outcome has a truly empty note and
  // gets no separator either.
  failed.verifier_findings.push_back({2, std::nullopt, "   "});
  ExerciseOutcome failed_empty = outcome(ExerciseRunState::completed, false, {});
  failed_empty.verifier_findings.push_back({1, "sc-1", ""});
  // Zero, one and two interventions have their own sentences; with three, the number is a digit
  // and the reasons become a numbered run of text. Reasons go in untouched, so "le mot de passe."
  // followed by the sentence's own full stop ends in two dots. With three reasons no full stop is
  // added.
  const Case cases[] = {
      {"0", outcome(ExerciseRunState::completed, true, {}), "La mission a abouti, sans intervention du créateur."},
      {"1", outcome(ExerciseRunState::completed, true, {"le mot de passe."}),
       "La mission a abouti, avec une intervention du créateur. Elle concernait le mot de passe.."},
      {"2", outcome(ExerciseRunState::completed, true, {"la clé", "le VPN"}),
       "La mission a abouti, avec deux interventions du créateur. L'une concernait la clé ; l'autre le VPN."},
      {"3", outcome(ExerciseRunState::completed, true, {"a", "b", "c"}),
       "La mission a abouti, avec 3 interventions du créateur. 1. a 2. b 3. c"},
      {"interrupted", interrupted,
       "L'exercice a été interrompu. Interrompu : panne. Un exercice interrompu n'est pas un succès."},
      {"aborted, last description empty", interrupted_empty,
       "L'exercice a été interrompu. Un exercice interrompu n'est pas un succès."},
      {"interrupted without partial results", outcome(ExerciseRunState::interrupted, false, {}),
       "L'exercice a été interrompu. Un exercice interrompu n'est pas un succès."},
      {"not succeeded, blank last note", failed, "La mission n'a pas abouti.    "},
      {"not succeeded, empty last note", failed_empty, "La mission n'a pas abouti."},
      {"in progress, no findings", outcome(ExerciseRunState::in_progress, false, {"x"}), "La mission n'a pas abouti."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.outcome.summary_fr(), c.summary) << c.label;
}

TEST(ExerciseRetryFrom, BuildsTheNextAttempt) {
  TickingSources sources;
  struct Case {
    const char* label;
    std::string objective;
    std::uint32_t plan_version;
    std::string situation;
    std::string new_objective;
    std::uint32_t new_version;
  };
  // The situation used when the caller gives none, or only white space.
  const std::string def = "vérifier que l'on a transmis la méthode, pas seulement réussi le premier cas";
  // The new objective is the old one without its trailing dots, then " Nouvelle situation : ", the
  // trimmed situation and a full stop. Both dots of "paie.." go, and "..." leaves nothing before
  // the added text. Trimming covers the no-break space and U+2003, but a dot inside the situation
  // stays, hence "poste..". The plan version grows by one, from 0 to 1 for example, and stays at
  // the 32-bit maximum instead of wrapping to 0.
  const Case cases[] = {
      {"two trailing dots", "Reprendre la paie..", 1, "sans le créateur",
       "Reprendre la paie Nouvelle situation : sans le créateur.", 2},
      {"NBSP-only situation", "Reprendre.", 3, "\u00A0 \u2003\n", "Reprendre Nouvelle situation : " + def + ".", 4},
      {"situation trimmed, ending with a dot", "Sans point", 1, "\u00A0 un autre poste. ",
       "Sans point Nouvelle situation : un autre poste..", 2},
      {"u32 maximum", "O", std::numeric_limits<std::uint32_t>::max(), "", "O Nouvelle situation : " + def + ".",
       std::numeric_limits<std::uint32_t>::max()},
      {"only dots", "...", 0, "x", " Nouvelle situation : x.", 1},
  };
  for (const auto& c : cases) {
    ExerciseSession earlier = draft_session();
    earlier.contract.objective = c.objective;
    earlier.contract.plan_version = c.plan_version;
    // A retry is accepted only from an interrupted or completed run, so the state is set by hand
    // here.
    earlier.run.state = ExerciseRunState::completed;
    const std::string before = earlier.serialize();
    auto next = ExerciseSession::retry_from(earlier, c.situation);
    ASSERT_TRUE(next) << c.label;
    EXPECT_EQ(earlier.serialize(), before) << c.label;
    const ExerciseContract& nc = next->contract;
    EXPECT_EQ(nc.objective, c.new_objective) << c.label;
    EXPECT_EQ(nc.plan_version, c.new_version) << c.label;
    EXPECT_NE(nc.id, earlier.contract.id) << c.label;
    // The retry must compute a hash for its own objective and version. Carrying over the old one
    // would tie new grants to parameters that have changed.
    EXPECT_EQ(nc.parameters_hash, nc.compute_parameters_hash()) << c.label;
    EXPECT_NE(nc.parameters_hash, earlier.contract.parameters_hash) << c.label;
    EXPECT_EQ(nc.organization_id, earlier.contract.organization_id);
    EXPECT_EQ(nc.capability_id, earlier.contract.capability_id);
    EXPECT_EQ(nc.allowed_documents, earlier.contract.allowed_documents);
    EXPECT_EQ(nc.success_criteria, earlier.contract.success_criteria);
    EXPECT_EQ(nc.stop_conditions, earlier.contract.stop_conditions);
    EXPECT_EQ(nc.allowed_assistance, earlier.contract.allowed_assistance);
    EXPECT_FALSE(nc.authorization.has_value());
    EXPECT_EQ(next->creator_role_id, earlier.creator_role_id);
    EXPECT_EQ(next->run.state, ExerciseRunState::draft);
    EXPECT_TRUE(next->events.empty());
  }

  // A retry of a retry appends a second sentence after the first, whose full stop goes.
  ExerciseSession first = draft_session();
  first.contract.objective = "Base.";
  first.run.state = ExerciseRunState::interrupted;
  ExerciseSession second = ExerciseSession::retry_from(first, "A").value();
  second.run.state = ExerciseRunState::completed;
  EXPECT_EQ(ExerciseSession::retry_from(second, "B").value().contract.objective,
            "Base Nouvelle situation : A Nouvelle situation : B.");
}

TEST(ExerciseTestedProof, FromTheRun) {
  TickingSources sources;
  ExerciseSession session = draft_session();
  // The run is still a draft: the function takes the end time as it finds it and does not ask for
  // a finished state.
  session.run.ended_at = 42;
  types::Proof proof = tested_proof_for_run(session.run, eid(kCapId), org());
  EXPECT_EQ(proof.organization_id, org());
  EXPECT_EQ(proof.status, types::ProofStatus::tested);
  EXPECT_EQ(proof.subject_id, eid(kCapId));
  EXPECT_FALSE(proof.source_id || proof.reviewer_role_id || proof.content_hash);
  // The proof refers to the run, while the capability and the organisation come from the other two
  // arguments.
  EXPECT_EQ(proof.exercise_id, session.run.id);
  EXPECT_EQ(proof.protocol, "human_takeover");
  EXPECT_EQ(proof.observed_at, 42);
  EXPECT_EQ(proof.limits,
            "N'atteste que le contexte nommé de cet exercice ; pas une qualification automatique d'une nouvelle "
            "version.");

  session.run.ended_at.reset();
  const types::Proof later = tested_proof_for_run(session.run, eid(kCapId), org());
  // Without an end time the clock is read instead. now() - 1 is the last reading and now() - 2 the
  // one before, so the bound allows one more reading after that of observed_at.
  EXPECT_GE(later.observed_at, sources.now() - 2);
  EXPECT_NE(later.id, proof.id);
}

TEST(ExerciseParseSignalKind, CommandSpellings) {
  // Each kind has two spellings, one with underscores throughout and one with hyphens throughout.
  const std::pair<std::string, ParticipantSignalKind> accepted[] = {
      {"cannot_find_info", ParticipantSignalKind::cannot_find_info},
      {"cannot-find-info", ParticipantSignalKind::cannot_find_info},
      {"procedure_mismatch", ParticipantSignalKind::procedure_mismatch},
      {"procedure-mismatch", ParticipantSignalKind::procedure_mismatch},
      {"must_ask_creator", ParticipantSignalKind::must_ask_creator},
      {"must-ask-creator", ParticipantSignalKind::must_ask_creator},
  };
  for (const auto& [text, kind] : accepted) EXPECT_EQ(parse_signal_kind_cli(text).value(), kind) << text;
  // Matching is exact: no change of case, no trimming, and no mixing of the two separators, as in
  // "must_ask-creator". The error repeats the text as it was typed, so for empty input the message
  // ends right after the colon and its space.
  for (std::string text : {"Must_ask_creator", "must_ask_creator ", "mustaskcreator", "", "must_ask-creator"}) {
    auto refused = parse_signal_kind_cli(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error(), CoreError::msg("signal inconnu : " + text));
  }
}

}  // namespace
