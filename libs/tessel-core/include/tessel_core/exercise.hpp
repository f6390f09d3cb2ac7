#pragma once

// Human takeover exercises: the contract and its authorisation, the run with its outcome and
// journal, and the operations that draft, authorise and run an exercise.
//
// Nothing here judges whether an exercise succeeded: the verdict is always the human verifier's.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessel_core/error.hpp"
#include "tessel_core/eval.hpp"
#include "tessel_core/ids.hpp"
#include "tessel_core/json_types.hpp"
#include "tessel_core/types.hpp"

namespace tessel_core::exercise {

// ---------------------------------------------------------------------------------------------
// Contract and authorisation.

enum class ExerciseKind { human_takeover, technical_reconstruction, substitution };

struct ExerciseEnvironment {
  std::string description;
  std::string locality;
  friend bool operator==(const ExerciseEnvironment&, const ExerciseEnvironment&) = default;
};

struct SuccessCriterion {
  std::string id;  // a short label such as "sc-1", not a dossier identifier
  std::string description;
  std::string expected_evidence;
  friend bool operator==(const SuccessCriterion&, const SuccessCriterion&) = default;
};

// Read through a private raw record so that a stored contract letting the AI judge success is
// refused as a whole.
struct AssistancePolicy {
  bool creator_help_allowed = false;
  bool ai_critique_docs_allowed = false;
  bool ai_may_judge_success = false;
  friend bool operator==(const AssistancePolicy&, const AssistancePolicy&) = default;
};

struct AuthorizationScope {
  EntityId capability_id;
  ExerciseKind exercise_kind = ExerciseKind::human_takeover;
  std::optional<std::string> sandbox_profile;
  std::vector<EntityId> source_ids;
  friend bool operator==(const AuthorizationScope&, const AuthorizationScope&) = default;
};

struct ExerciseContract;

struct Authorization {
  std::string granted_by;
  std::int64_t granted_at = 0;
  AuthorizationScope scope;
  std::optional<std::int64_t> expires_at;
  std::uint32_t plan_version = 0;
  std::string parameters_hash;

  // An authorisation for this very version of the contract, granted now.
  [[nodiscard]] static Authorization grant_for(const ExerciseContract& contract, std::string granted_by);

  [[nodiscard]] std::string serialize() const;

  friend bool operator==(const Authorization&, const Authorization&) = default;
};

struct ExerciseContract {
  EntityId id;
  OrganizationId organization_id;
  EntityId capability_id;
  ExerciseKind kind = ExerciseKind::human_takeover;
  std::string objective;
  ExerciseEnvironment environment;
  std::vector<EntityId> allowed_documents;
  std::vector<EntityId> allowed_access;
  std::vector<SuccessCriterion> success_criteria;
  AssistancePolicy allowed_assistance;
  std::vector<std::string> stop_conditions;
  std::optional<Authorization> authorization;
  std::uint32_t plan_version = 0;
  std::string parameters_hash;

  // Hash of the ten parameters (not id, organisation, authorisation or the hash itself).
  [[nodiscard]] std::string compute_parameters_hash() const;
  // The canonical text that compute_parameters_hash digests.
  [[nodiscard]] std::string parameters_canonical_text() const;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static json::ReadResult<ExerciseContract> deserialize(std::string_view text);

  friend bool operator==(const ExerciseContract&, const ExerciseContract&) = default;
};

// ---------------------------------------------------------------------------------------------
// Run, outcome and journal.

// Declaration order matters: authorising refuses every state after `authorized`.
enum class ExerciseRunState { draft, authorized, in_progress, interrupted, completed, aborted };

[[nodiscard]] std::string_view label_fr(ExerciseRunState state);

enum class ParticipantSignalKind { cannot_find_info, procedure_mismatch, must_ask_creator };

[[nodiscard]] std::string_view label_fr(ParticipantSignalKind kind);

// The command spellings: underscores or dashes, exact case. Anything else is
// Msg "signal inconnu : {text}".
[[nodiscard]] std::expected<ParticipantSignalKind, CoreError> parse_signal_kind_cli(std::string_view text);

enum class EventLane { technical, participant, verifier };

struct Intervention {
  std::int64_t at = 0;
  EntityId by_role_id;
  std::string reason;
  friend bool operator==(const Intervention&, const Intervention&) = default;
};

struct ParticipantSignal {
  std::int64_t at = 0;
  ParticipantSignalKind kind = ParticipantSignalKind::cannot_find_info;
  std::string note;
  friend bool operator==(const ParticipantSignal&, const ParticipantSignal&) = default;
};

struct TechnicalEvent {
  std::int64_t at = 0;
  std::string message;
  friend bool operator==(const TechnicalEvent&, const TechnicalEvent&) = default;
};

struct PartialResult {
  std::int64_t at = 0;
  std::string description;
  friend bool operator==(const PartialResult&, const PartialResult&) = default;
};

struct VerifierFinding {
  std::int64_t at = 0;
  std::optional<std::string> criterion_id;
  std::string note;
  friend bool operator==(const VerifierFinding&, const VerifierFinding&) = default;
};

struct CorrectiveAction {
  EntityId id;
  std::string description;
  std::string origin;  // "verifier", "creator" or "participant" when made here; free text when read
  friend bool operator==(const CorrectiveAction&, const CorrectiveAction&) = default;
};

struct Provenance {
  std::string actor;
  std::int64_t recorded_at = 0;
  std::string note;
  friend bool operator==(const Provenance&, const Provenance&) = default;
};

struct ExerciseOutcome {
  EntityId exercise_id;
  ExerciseRunState run_state = ExerciseRunState::draft;
  std::optional<eval::CapabilityOutcome> capability_outcome;
  bool succeeded_mission = false;
  std::vector<Intervention> creator_interventions;
  std::vector<ParticipantSignal> participant_signals;
  std::vector<TechnicalEvent> technical_events;
  std::vector<VerifierFinding> verifier_findings;
  std::vector<CorrectiveAction> corrective_actions;
  std::vector<PartialResult> partial_results;
  Provenance provenance;
  std::string execution_limits;

  // The empty outcome every new run starts with.
  [[nodiscard]] static ExerciseOutcome blank(EntityId run_id);

  // Text form: declaration order (what the dossier stores and the run writes).
  [[nodiscard]] std::string serialize() const;
  // Value form: the same members, keys in ascending byte order at every level.
  [[nodiscard]] json::Value serialize_value() const;
  [[nodiscard]] static json::ReadResult<ExerciseOutcome> deserialize(std::string_view text);

  // One French account of the outcome; it reports the verifier's verdict, never makes one.
  [[nodiscard]] std::string summary_fr() const;

  friend bool operator==(const ExerciseOutcome&, const ExerciseOutcome&) = default;
};

struct ExerciseRun {
  EntityId id;
  EntityId contract_id;
  OrganizationId organization_id;
  ExerciseRunState state = ExerciseRunState::draft;
  std::optional<ExerciseOutcome> outcome;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> ended_at;

  [[nodiscard]] std::string serialize() const;

  friend bool operator==(const ExerciseRun&, const ExerciseRun&) = default;
};

struct ExerciseEvent {
  EntityId id;
  EntityId run_id;
  EventLane lane = EventLane::technical;
  std::int64_t at = 0;
  json::CompactText payload;  // any JSON value; objects keep their keys in byte order

  friend bool operator==(const ExerciseEvent&, const ExerciseEvent&) = default;
};

// The parameters of a new exercise; never stored.
struct ExerciseDraft {
  OrganizationId organization_id;
  EntityId capability_id;
  std::string objective;
  ExerciseEnvironment environment;
  std::vector<EntityId> allowed_documents;
  std::vector<EntityId> allowed_access;
  std::vector<SuccessCriterion> success_criteria;
  std::vector<std::string> stop_conditions;
  std::optional<EntityId> creator_role_id;
  std::uint32_t plan_version = 1;
  AssistancePolicy allowed_assistance;
  ExerciseKind kind = ExerciseKind::human_takeover;
};

struct ExerciseSession {
  ExerciseContract contract;
  ExerciseRun run;
  std::vector<ExerciseEvent> events;
  std::optional<EntityId> creator_role_id;

  // --- drafting and authorising -------------------------------------------------------------
  [[nodiscard]] static std::expected<ExerciseSession, CoreError> from_draft(ExerciseDraft draft);
  // The standard draft of the human takeover of one capability.
  [[nodiscard]] static std::expected<ExerciseSession, CoreError> human_takeover_draft(
      OrganizationId organization_id, const types::Capability& capability, std::vector<EntityId> document_ids);
  // On error the session is unchanged and the authorisation dropped.
  [[nodiscard]] std::expected<void, CoreError> authorize(Authorization authorization);

  // --- running ------------------------------------------------------------------------------
  // Each step checks the run's state first: a refused step changes nothing.
  [[nodiscard]] std::expected<void, CoreError> start();
  [[nodiscard]] std::expected<void, CoreError> signal(ParticipantSignalKind kind, std::string note);
  [[nodiscard]] std::expected<ExerciseOutcome, CoreError> interrupt(std::string reason);
  [[nodiscard]] std::expected<void, CoreError> resume();
  [[nodiscard]] std::expected<ExerciseOutcome, CoreError> complete(bool succeeded, std::string verifier_note);

  [[nodiscard]] std::expected<void, CoreError> require_in_progress() const;
  // The run's outcome, created blank when the run has none.
  ExerciseOutcome& outcome_mut();
  // Appends one journal entry, stamped with its own reading of the clock.
  void push_event(EventLane lane, const json::Value& payload);

  // The next attempt of an ended exercise, in a new situation; `earlier` is not changed.
  [[nodiscard]] static std::expected<ExerciseSession, CoreError> retry_from(const ExerciseSession& earlier,
                                                                            std::string_view situation);

  [[nodiscard]] std::string serialize() const;

  friend bool operator==(const ExerciseSession&, const ExerciseSession&) = default;
};

// The tested proof born of a successful run. Reads neither the run's state nor its outcome.
[[nodiscard]] types::Proof tested_proof_for_run(const ExerciseRun& run, EntityId capability_id,
                                                OrganizationId organization_id);

}  // namespace tessel_core::exercise

// The JSON words of the enumerations, in declaration order.
template <>
struct tessel_core::json::EnumTraits<tessel_core::exercise::ExerciseKind> {
  static constexpr std::array<std::string_view, 3> names{"human_takeover", "technical_reconstruction", "substitution"};
};
template <>
struct tessel_core::json::EnumTraits<tessel_core::exercise::ExerciseRunState> {
  static constexpr std::array<std::string_view, 6> names{"draft",       "authorized", "in_progress",
                                                         "interrupted", "completed",  "aborted"};
};
template <>
struct tessel_core::json::EnumTraits<tessel_core::exercise::ParticipantSignalKind> {
  static constexpr std::array<std::string_view, 3> names{"cannot_find_info", "procedure_mismatch", "must_ask_creator"};
};
template <>
struct tessel_core::json::EnumTraits<tessel_core::exercise::EventLane> {
  static constexpr std::array<std::string_view, 3> names{"technical", "participant", "verifier"};
};

// The JSON forms of the records, compiled once in exercise_records.cpp.
TESSEL_JSON_FORM(tessel_core::exercise::AssistancePolicy);
TESSEL_JSON_FORM(tessel_core::exercise::Authorization);
TESSEL_JSON_FORM(tessel_core::exercise::ExerciseContract);
TESSEL_JSON_FORM(tessel_core::exercise::CorrectiveAction);
TESSEL_JSON_FORM(tessel_core::exercise::ExerciseOutcome);
TESSEL_JSON_FORM(tessel_core::exercise::ExerciseRun);
TESSEL_JSON_FORM(tessel_core::exercise::ExerciseEvent);
TESSEL_JSON_FORM(tessel_core::exercise::ExerciseSession);
