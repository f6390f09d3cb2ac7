// Drafting, authorising and running an exercise.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <utility>

#include "tessel_core/exercise.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/try.hpp"
#include "tessel_core/unicode.hpp"

namespace tessel_core::exercise {
namespace {

// Builds an exercise from a draft and moves its run through its states: draft, authorized,
// in_progress, then interrupted or completed, with a way back from interrupted. Each step first
// checks the run's state and returns an error before it changes anything. It then updates the run
// and the outcome held inside it, which keeps its own copy of the state, and the steps of a
// running exercise end by appending an event. The contract's parameters are hashed at drafting,
// and an authorisation must carry the same hash. Summaries and proofs are derived from the
// finished records.
constexpr std::string_view kActionTo = "action d'exercice";
constexpr std::string_view kInProgressTo = "en cours";
// Shared by human_takeover_draft, which gives it to the one criterion it writes, and complete,
// which puts it on the finding it records, so that the two match.
constexpr std::string_view kCriterionId = "sc-1";
// Stands in for a blank situation in retry_from. It has no final full stop because the format
// string there adds one.
constexpr std::string_view kDefaultSituation =
    "vérifier que l'on a transmis la méthode, pas seulement réussi le premier cas";

// The target is free text rather than a state, since some refusals name an action, such as
// kActionTo, that is no state of the run.
CoreError refused(ExerciseRunState from, std::string_view to) {
  return CoreError::illegal_transition(std::string(label_fr(from)), std::string(to));
}

// Keeps the order of the list. Only object keys are sorted in the hashed text, so the same
// identifiers in another order give another hash.
json::Value id_texts(const std::vector<EntityId>& ids) {
  json::Value arr = json::Value::array();
  for (const auto& id : ids) arr.push_back(id.view());
  return arr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Drafting and authorising.

std::string ExerciseContract::parameters_canonical_text() const {
  // nlohmann::json keeps object members in byte order at every level, as the hash requires.
  json::Value params = json::Value::object();
  // The text leaves out id, organization_id, authorization and parameters_hash. Granting an
  // authorisation therefore does not alter the hash, and the hash does not depend on itself. A new
  // contract member that the authorisation should cover has to be added here, and doing so changes
  // the hash of existing contracts.
  params["allowed_access"] = id_texts(allowed_access);
  params["allowed_assistance"] = json::Value{{"ai_critique_docs_allowed", allowed_assistance.ai_critique_docs_allowed},
                                             {"ai_may_judge_success", allowed_assistance.ai_may_judge_success},
                                             {"creator_help_allowed", allowed_assistance.creator_help_allowed}};
  params["allowed_documents"] = id_texts(allowed_documents);
  params["capability_id"] = capability_id.view();
  params["environment"] = json::Value{{"description", environment.description}, {"locality", environment.locality}};
  params["kind"] = std::string(json::enum_word(kind));
  params["objective"] = objective;
  params["plan_version"] = plan_version;
  params["stop_conditions"] = stop_conditions;
  json::Value criteria = json::Value::array();
  for (const auto& c : success_criteria) {
    criteria.push_back(
        json::Value{{"description", c.description}, {"expected_evidence", c.expected_evidence}, {"id", c.id}});
  }
  params["success_criteria"] = std::move(criteria);
  // Texts are valid UTF-8 wherever they enter; replacing never triggers then, but keeps the
  // hash from throwing on a text built in memory.
  return params.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

// Works from the members as they stand at the call. The parameters_hash member is not refreshed by
// this; it holds what was last assigned to it, as from_draft does.
std::string ExerciseContract::compute_parameters_hash() const { return ids::sha256_bytes(parameters_canonical_text()); }

// The identifier passed in is the run's, not the contract's, and lands in exercise_id. An empty
// capability_outcome means that no verdict has been given, which succeeded_mission, a plain bool,
// cannot express: it is false both before a verdict and after a failure.
ExerciseOutcome ExerciseOutcome::blank(EntityId run_id) {
  return ExerciseOutcome{
      .exercise_id = std::move(run_id),
      .run_state = ExerciseRunState::draft,
      .capability_outcome = std::nullopt,
      .succeeded_mission = false,
      .creator_interventions = {},
      .participant_signals = {},
      .technical_events = {},
      .verifier_findings = {},
      .corrective_actions = {},
      .partial_results = {},
      .provenance =
          Provenance{
              .actor = "opérateur", .recorded_at = ids::now_ts(), .note = "exercice humain ; l'IA n'est pas juge"},
      .execution_limits = "exercice humain, hors sandbox technique, hors production",
  };
}

// Both human_takeover_draft and retry_from end here, so the rule that the AI is no judge holds for
// their sessions too. The check comes first, before any identifier is generated or any member of
// the draft is moved.
std::expected<ExerciseSession, CoreError> ExerciseSession::from_draft(ExerciseDraft draft) {
  if (draft.allowed_assistance.ai_may_judge_success) return std::unexpected(CoreError::ai_may_not_judge_success());
  EntityId contract_id = EntityId::generate();
  EntityId run_id = EntityId::generate();
  // contract_id and organization_id are copied here, not moved, because the run built below takes
  // them by move. Moving them here would leave the run with moved-from values.
  ExerciseContract contract{
      .id = contract_id,
      .organization_id = draft.organization_id,
      .capability_id = std::move(draft.capability_id),
      .kind = draft.kind,
      .objective = std::move(draft.objective),
      .environment = std::move(draft.environment),
      .allowed_documents = std::move(draft.allowed_documents),
      .allowed_access = std::move(draft.allowed_access),
      .success_criteria = std::move(draft.success_criteria),
      .allowed_assistance = draft.allowed_assistance,
      .stop_conditions = std::move(draft.stop_conditions),
      .authorization = std::nullopt,
      .plan_version = draft.plan_version,
      .parameters_hash = {},
  };
  // Computed once all the parameters are in place and before the contract is moved into the
  // session. The hash member is still empty at this point, which does no harm since it is not part
  // of the hashed text.
  contract.parameters_hash = contract.compute_parameters_hash();
  // Takes a copy of run_id; the original is moved into the run just after, so the outcome and the
  // run carry the same identifier.
  ExerciseOutcome outcome = ExerciseOutcome::blank(run_id);
  ExerciseRun run{
      .id = std::move(run_id),
      .contract_id = std::move(contract_id),
      .organization_id = std::move(draft.organization_id),
      .state = ExerciseRunState::draft,
      .outcome = std::move(outcome),
      .started_at = std::nullopt,
      .ended_at = std::nullopt,
  };
  return ExerciseSession{
      .contract = std::move(contract),
      .run = std::move(run),
      .events = {},
      .creator_role_id = std::move(draft.creator_role_id),
  };
}

// Fills a draft with fixed terms and lets from_draft do the rest. ai_may_judge_success is set to
// false here, so the refusal in from_draft is not met on this path. The capability's validation
// owner becomes the creator role, the one that signal names when the participant has to ask the
// creator. Access starts empty, while documents come from the caller.
std::expected<ExerciseSession, CoreError> ExerciseSession::human_takeover_draft(OrganizationId organization_id,
                                                                                const types::Capability& capability,
                                                                                std::vector<EntityId> document_ids) {
  return from_draft(ExerciseDraft{
      .organization_id = std::move(organization_id),
      .capability_id = capability.id,
      .objective = fmt::format(
          "Reprendre la mission « {} » avec les seuls moyens préparés, sans aide cachée du créateur.", capability.name),
      .environment =
          ExerciseEnvironment{.description = "Reprise humaine locale, hors production.", .locality = "local"},
      .allowed_documents = std::move(document_ids),
      .allowed_access = {},
      .success_criteria = {SuccessCriterion{
          .id = std::string(kCriterionId),
          .description = "La mission est menée avec les seuls documents et accès autorisés.",
          .expected_evidence = "Constat humain du vérificateur (identifiant d'exercice), jamais un jugement d'IA.",
      }},
      .stop_conditions = {"demande au créateur hors contrat", "perte d'accès non prévue"},
      .creator_role_id = capability.validation_owner_role_id,
      .plan_version = 1,
      .allowed_assistance =
          AssistancePolicy{
              .creator_help_allowed = false, .ai_critique_docs_allowed = true, .ai_may_judge_success = false},
      .kind = ExerciseKind::human_takeover,
  });
}

// Version, hash, capability and kind are copied from the contract, so the result matches the four
// comparisons in authorize as long as the contract does not change in between. With plan_version
// 1, for instance, the grant carries 1 and fails against a retry's contract at version 2.
Authorization Authorization::grant_for(const ExerciseContract& contract, std::string granted_by) {
  return Authorization{
      .granted_by = std::move(granted_by),
      .granted_at = ids::now_ts(),
      .scope = AuthorizationScope{.capability_id = contract.capability_id,
                                  .exercise_kind = contract.kind,
                                  .sandbox_profile = std::nullopt,
                                  .source_ids = contract.allowed_documents},
      .expires_at = std::nullopt,
      .plan_version = contract.plan_version,
      .parameters_hash = contract.parameters_hash,
  };
}

// Nothing is written until every check has passed, so a refused authorisation leaves an earlier
// one and the run's state as they were. The first mismatch decides which error is returned.
std::expected<void, CoreError> ExerciseSession::authorize(Authorization authorization) {
  // The AI flag is checked before the state: such a contract must never run.
  if (contract.allowed_assistance.ai_may_judge_success) return std::unexpected(CoreError::ai_may_not_judge_success());
  // Compares by the order of the enumerators, so reordering ExerciseRunState would change which
  // states are accepted. The authorized state itself passes: a second authorisation replaces the
  // first.
  if (run.state > ExerciseRunState::authorized) return std::unexpected(refused(run.state, "autorisé"));
  // The hashed text contains the version as well; testing it first gives a changed version its own
  // message.
  if (authorization.plan_version != contract.plan_version) {
    return std::unexpected(
        CoreError::invalid_authorization("plan_version ne correspond pas ; l'autorisation est invalidée"));
  }
  if (authorization.parameters_hash != contract.parameters_hash) {
    return std::unexpected(
        CoreError::invalid_authorization("parameters_hash ne correspond pas ; l'autorisation est invalidée"));
  }
  // The scope travels beside the hash, so an authorisation can carry the right hash and still name
  // another capability or kind. Both are therefore compared on their own.
  if (authorization.scope.capability_id != contract.capability_id) {
    return std::unexpected(
        CoreError::invalid_authorization("l'autorisation n'est pas réutilisable pour une autre mission"));
  }
  if (authorization.scope.exercise_kind != contract.kind) {
    return std::unexpected(CoreError::invalid_authorization("le type d'exercice de l'autorisation ne correspond pas"));
  }
  contract.authorization = std::move(authorization);
  run.state = ExerciseRunState::authorized;
  // The outcome has its own copy of the state, and summary_fr reads that copy. A missing outcome
  // is left missing here; outcome_mut creates it when the run starts.
  if (run.outcome) run.outcome->run_state = ExerciseRunState::authorized;
  return {};
}

// ---------------------------------------------------------------------------------------------
// Running.

std::expected<void, CoreError> ExerciseSession::require_in_progress() const {
  // The guard of signal, interrupt and complete. start and resume do not use it, as each leaves
  // from a different state.
  if (run.state != ExerciseRunState::in_progress) return std::unexpected(refused(run.state, kActionTo));
  return {};
}

// A blank outcome made here says draft, so the steps that change the state set run_state
// themselves after the call. The reference points into run.outcome, which must not be reset or
// replaced while it is in use.
ExerciseOutcome& ExerciseSession::outcome_mut() {
  if (!run.outcome) run.outcome = ExerciseOutcome::blank(run.id);
  return *run.outcome;
}

// start, signal, interrupt, resume and complete call this last, once their changes are made.
// Drafting and authorising log nothing. The payload is turned into compact text at once, so the
// event does not refer to the caller's value.
void ExerciseSession::push_event(EventLane lane, const json::Value& payload) {
  EntityId id = EntityId::generate();
  std::int64_t at = ids::now_ts();  // the entry's own time, apart from the step's
  events.push_back(ExerciseEvent{
      .id = std::move(id), .run_id = run.id, .lane = lane, .at = at, .payload = json::CompactText(payload)});
}

// Leaves only from authorized; an interrupted run goes through resume instead. started_at is set
// here and resume does not touch it, so it keeps the first start across interruptions.
std::expected<void, CoreError> ExerciseSession::start() {
  if (run.state != ExerciseRunState::authorized) return std::unexpected(refused(run.state, kInProgressTo));
  const std::int64_t now = ids::now_ts();
  run.state = ExerciseRunState::in_progress;
  run.started_at = now;
  ExerciseOutcome& outcome = outcome_mut();
  outcome.run_state = ExerciseRunState::in_progress;
  outcome.succeeded_mission = false;
  // A list holding one pair that begins with a string is read by nlohmann::json as an object, here
  // with the single member message.
  push_event(EventLane::technical, json::Value{{"message", "exercice démarré"}});
  return {};
}

// One signal is recorded in several places: the signal list, the partial results, the event log
// and, for must_ask_creator, the interventions. The entries in the outcome share one time, while
// the event takes its own.
std::expected<void, CoreError> ExerciseSession::signal(ParticipantSignalKind kind, std::string note) {
  TESSEL_TRY(require_in_progress());
  const std::int64_t now = ids::now_ts();
  const std::optional<EntityId> creator = creator_role_id;
  ExerciseOutcome& outcome = outcome_mut();
  outcome.participant_signals.push_back(ParticipantSignal{.at = now, .kind = kind, .note = note});
  // Joins the French label and the note. For must_ask_creator with the note "mot de passe", the
  // line reads "je dois demander au créateur — mot de passe". Such a line also makes a later
  // interrupt report that partial results were kept.
  outcome.partial_results.push_back(
      PartialResult{.at = now, .description = fmt::format("{} — {}", label_fr(kind), note)});
  if (kind == ParticipantSignalKind::must_ask_creator) {
    // Without a creator role, a fresh identifier that names no role.
    outcome.creator_interventions.push_back(
        Intervention{.at = now, .by_role_id = creator ? *creator : EntityId::generate(), .reason = note});
  }
  // The last use of the note, so it can be moved; the entries above needed copies.
  push_event(EventLane::participant,
             json::Value{{"kind", std::string(json::enum_word(kind))}, {"note", std::move(note)}});
  return {};
}

// Ends the run without a verdict but keeps what was gathered. The returned outcome is a copy, so a
// later resume does not change what the caller holds.
std::expected<ExerciseOutcome, CoreError> ExerciseSession::interrupt(std::string reason) {
  TESSEL_TRY(require_in_progress());
  const std::int64_t now = ids::now_ts();
  ExerciseOutcome& outcome = outcome_mut();
  // Read before the interruption's own line is appended below; afterwards the list is never empty
  // and the test would always be true.
  const bool had_partial_results = !outcome.partial_results.empty();
  outcome.run_state = ExerciseRunState::interrupted;
  outcome.succeeded_mission = false;
  outcome.capability_outcome.reset();
  // Must stay the last line of the list, because summary_fr quotes the last one as the
  // explanation. After one signal, the reason "panne" gives "Interrompu, résultats partiels
  // conservés : panne"; with no earlier line it gives "Interrompu : panne".
  outcome.partial_results.push_back(PartialResult{
      .at = now,
      .description = had_partial_results ? fmt::format("Interrompu, résultats partiels conservés : {}", reason)
                                         : fmt::format("Interrompu : {}", reason)});
  run.state = ExerciseRunState::interrupted;
  run.ended_at = now;
  push_event(EventLane::technical, json::Value{{"message", "interrompu"}, {"reason", std::move(reason)}});
  return *run.outcome;
}

// Continues the same run under the same contract and authorisation, unlike retry_from, which
// drafts a new session. Findings, signals and interventions stay in place.
std::expected<void, CoreError> ExerciseSession::resume() {
  if (run.state != ExerciseRunState::interrupted) return std::unexpected(refused(run.state, kInProgressTo));
  const std::int64_t now = ids::now_ts();
  run.state = ExerciseRunState::in_progress;
  // A running exercise has no end. Left set, the old time would be taken by tested_proof_for_run
  // as the moment of observation.
  run.ended_at.reset();
  ExerciseOutcome& outcome = outcome_mut();
  outcome.run_state = ExerciseRunState::in_progress;
  outcome.succeeded_mission = false;
  outcome.partial_results.push_back(
      PartialResult{.at = now, .description = "Exercice repris après interruption ; les constats précédents restent."});
  push_event(EventLane::technical, json::Value{{"message", "repris après interruption"}});
  return {};
}

// The verdict comes from the caller; nothing here infers it from signals or interventions. A
// completed run is final for this session: resume accepts only interrupted, and a new attempt goes
// through retry_from.
std::expected<ExerciseOutcome, CoreError> ExerciseSession::complete(bool succeeded, std::string verifier_note) {
  TESSEL_TRY(require_in_progress());
  const std::int64_t now = ids::now_ts();
  ExerciseOutcome& outcome = outcome_mut();
  // Appended before the corrective actions are rebuilt, since on failure the loop over the
  // findings has to include this note.
  outcome.verifier_findings.push_back(
      VerifierFinding{.at = now, .criterion_id = std::string(kCriterionId), .note = verifier_note});
  outcome.run_state = ExerciseRunState::completed;
  outcome.succeeded_mission = succeeded;
  outcome.capability_outcome = succeeded ? eval::CapabilityOutcome::maintained : eval::CapabilityOutcome::blocked;

  // Rebuilt from the lists as they now stand; the texts are kept whole, only tested for blankness.
  outcome.corrective_actions.clear();
  // Gives each action a fresh identifier. The origin is plain text, one of verifier, creator or
  // participant.
  auto add_action = [&outcome](const std::string& description, std::string_view origin) {
    outcome.corrective_actions.push_back(
        CorrectiveAction{.id = EntityId::generate(), .description = description, .origin = std::string(origin)});
  };
  // Verifier notes become actions only on failure, whereas interventions and signals do so after a
  // success too. A failed run with a verifier note, one must_ask_creator signal and one
  // procedure_mismatch signal, none blank, yields three actions, in the order verifier, creator,
  // participant.
  if (!succeeded) {
    for (const auto& finding : outcome.verifier_findings) {
      if (!unicode::is_blank(finding.note)) add_action(finding.note, "verifier");
    }
  }
  for (const auto& intervention : outcome.creator_interventions) {
    if (!unicode::is_blank(intervention.reason)) add_action(intervention.reason, "creator");
  }
  for (const auto& signal : outcome.participant_signals) {
    // A signal to the creator counts once, through its intervention.
    if (signal.kind != ParticipantSignalKind::must_ask_creator && !unicode::is_blank(signal.note)) {
      add_action(signal.note, "participant");
    }
  }

  run.state = ExerciseRunState::completed;
  run.ended_at = now;
  push_event(EventLane::verifier, json::Value{{"note", std::move(verifier_note)}, {"succeeded", succeeded}});
  return *run.outcome;
}

// The earlier session is only read. The new one has its own identifiers, no events and no
// authorisation. An old grant does not fit it either, since both the objective and normally the
// version differ, and the hash covers them.
std::expected<ExerciseSession, CoreError> ExerciseSession::retry_from(const ExerciseSession& earlier,
                                                                      std::string_view situation) {
  const ExerciseRunState state = earlier.run.state;
  if (state != ExerciseRunState::interrupted && state != ExerciseRunState::completed) {
    return std::unexpected(refused(state, "nouvelle tentative"));
  }
  // A view into the caller's text, or into a constant when that text is blank. Both outlive the
  // formatting below, so no copy is needed.
  std::string_view trimmed = unicode::trim_white_space(situation);
  if (trimmed.empty()) trimmed = kDefaultSituation;
  std::string_view objective = earlier.contract.objective;
  while (!objective.empty() && objective.back() == '.') objective.remove_suffix(1);

  const ExerciseContract& c = earlier.contract;
  // Stops at the largest 32-bit value instead of wrapping round to 0. Version 1 becomes 2, and
  // 4294967295 stays as it is.
  const std::uint32_t next_version =
      c.plan_version == std::numeric_limits<std::uint32_t>::max() ? c.plan_version : c.plan_version + 1;
  return from_draft(ExerciseDraft{
      .organization_id = c.organization_id,
      .capability_id = c.capability_id,
      .objective = fmt::format("{} Nouvelle situation : {}.", objective, trimmed),
      .environment = c.environment,
      .allowed_documents = c.allowed_documents,
      .allowed_access = c.allowed_access,
      .success_criteria = c.success_criteria,
      .stop_conditions = c.stop_conditions,
      .creator_role_id = earlier.creator_role_id,
      .plan_version = next_version,
      .allowed_assistance = c.allowed_assistance,
      .kind = c.kind,
  });
}

// ---------------------------------------------------------------------------------------------
// Reading the result.

std::string ExerciseOutcome::summary_fr() const {
  // Texts are quoted as they are: "not empty" here means any length above zero.
  if (run_state == ExerciseRunState::interrupted || run_state == ExerciseRunState::aborted) {
    // After interrupt, the last partial result is the line with the reason, which is why only the
    // last one is quoted.
    if (!partial_results.empty() && !partial_results.back().description.empty()) {
      return fmt::format("L'exercice a été interrompu. {} Un exercice interrompu n'est pas un succès.",
                         partial_results.back().description);
    }
    return "L'exercice a été interrompu. Un exercice interrompu n'est pas un succès.";
  }
  if (succeeded_mission) {
    const auto& items = creator_interventions;
    // None, one and two have their own wording. From three on, the reasons are numbered from 1:
    // "avec 3 interventions du créateur. 1. … 2. … 3. …".
    switch (items.size()) {
      case 0:
        return "La mission a abouti, sans intervention du créateur.";
      case 1:
        return fmt::format("La mission a abouti, avec une intervention du créateur. Elle concernait {}.",
                           items[0].reason);
      case 2:
        return fmt::format(
            "La mission a abouti, avec deux interventions du créateur. L'une concernait {} ; l'autre {}.",
            items[0].reason, items[1].reason);
      default: {
        std::string text = fmt::format("La mission a abouti, avec {} interventions du créateur.", items.size());
        for (std::size_t i = 0; i < items.size(); ++i) text += fmt::format(" {}. {}", i + 1, items[i].reason);
        return text;
      }
    }
  }
  // complete appends its finding last, so the last note is the one that goes with the verdict.
  if (!verifier_findings.empty() && !verifier_findings.back().note.empty()) {
    return fmt::format("La mission n'a pas abouti. {}", verifier_findings.back().note);
  }
  return "La mission n'a pas abouti.";
}

// Looks at neither the run's state nor its result, so the caller decides whether the run deserves
// a proof. exercise_id takes the run's identifier, the same that the outcome carries. Without an
// end time, the present moment is used.
types::Proof tested_proof_for_run(const ExerciseRun& run, EntityId capability_id, OrganizationId organization_id) {
  EntityId id = EntityId::generate();
  return types::Proof{
      .id = std::move(id),
      .organization_id = std::move(organization_id),
      .status = types::ProofStatus::tested,
      .subject_id = std::move(capability_id),
      .source_id = std::nullopt,
      .exercise_id = run.id,
      .reviewer_role_id = std::nullopt,
      .protocol = std::string("human_takeover"),
      .observed_at = run.ended_at ? *run.ended_at : ids::now_ts(),
      .content_hash = std::nullopt,
      .limits =
          "N'atteste que le contexte nommé de cet exercice ; pas une qualification automatique d'une "
          "nouvelle version.",
  };
}

// The written text read back as a free-form value, which puts its keys in byte order. Here
// rather than beside the outcome's field table, where the free-form value's parser is not needed.
json::Value ExerciseOutcome::serialize_value() const { return json::Value::parse(serialize()); }

// Accepts each kind with underscores or with hyphens. The match is exact, so other letter case or
// surrounding spaces end in the error.
std::expected<ParticipantSignalKind, CoreError> parse_signal_kind_cli(std::string_view text) {
  if (text == "cannot_find_info" || text == "cannot-find-info") return ParticipantSignalKind::cannot_find_info;
  if (text == "procedure_mismatch" || text == "procedure-mismatch") return ParticipantSignalKind::procedure_mismatch;
  if (text == "must_ask_creator" || text == "must-ask-creator") return ParticipantSignalKind::must_ask_creator;
  return std::unexpected(CoreError::msg(fmt::format("signal inconnu : {}", text)));
}

}  // namespace tessel_core::exercise
