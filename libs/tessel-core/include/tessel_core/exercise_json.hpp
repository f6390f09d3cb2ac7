/*
 * Maps the exercise records to JSON through template specialisations chosen by type. A record's
 * table pairs C++ members with their JSON keys, and a member that is itself a record is handled by
 * its own specialisation, so a session reaches the outcome through its run and the authorisation
 * through its contract. The assistance policy is the exception: it has custom read and stream
 * functions in place of a table, because its content can be refused. The tables hold no state and
 * list members in declaration order, the order of the text form.
 */
#pragma once

// The JSON form of exercise contracts, runs, outcomes, events and sessions: field tables, words and
// custom forms. Included only where they are read or written.

#include <array>
#include <span>
#include <string_view>

#include "tessel_core/eval_json.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/json.hpp"
#include "tessel_core/types_json.hpp"

namespace tessel_core::json {

template <>
struct EnumTraits<exercise::ExerciseKind> {
  static constexpr std::array<std::string_view, 3> names{"human_takeover", "technical_reconstruction", "substitution"};
};
template <>
struct EnumTraits<exercise::ExerciseRunState> {
  static constexpr std::array<std::string_view, 6> names{"draft",       "authorized", "in_progress",
                                                         "interrupted", "completed",  "aborted"};
};
template <>
struct EnumTraits<exercise::ParticipantSignalKind> {
  static constexpr std::array<std::string_view, 3> names{"cannot_find_info", "procedure_mismatch", "must_ask_creator"};
};
template <>
struct EnumTraits<exercise::EventLane> {
  static constexpr std::array<std::string_view, 3> names{"technical", "participant", "verifier"};
};

// Written as its three fields; read through the raw record, refusing a policy that lets the AI
// judge success.
template <>
struct Json<exercise::AssistancePolicy> {
  // Returns false when the policy is refused, and the failure carries up: a contract with
  // ai_may_judge_success set to true is rejected whole, not loaded with the flag cleared. Giving
  // this type an ordinary field table instead would lose that check.
  static bool read(Reader& r, exercise::AssistancePolicy& out);
  // Takes any policy value and has no result to report a refusal with, so the rule on
  // ai_may_judge_success is enforced on the reading side.
  static void stream(Writer& w, const exercise::AssistancePolicy& v);
};

template <>
struct RecordTraits<exercise::ExerciseEnvironment> {
  using T = exercise::ExerciseEnvironment;
  // The name used in messages, which put "struct" before it; it is not a JSON key and does not
  // appear in the written record.
  static constexpr std::string_view name = "ExerciseEnvironment";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The key is a separate string from the member pointer: renaming the C++ member leaves stored
    // JSON readable, while changing the string changes the format. The array is static because the
    // returned span only points at it; an automatic array would be gone once the function returns.
    static constexpr FieldDef<T> f[] = {field<&T::description>("description"), field<&T::locality>("locality")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::SuccessCriterion> {
  using T = exercise::SuccessCriterion;
  static constexpr std::string_view name = "SuccessCriterion";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The id is plain text such as "sc-1", and a verifier finding can cite it through
    // criterion_id.
    static constexpr FieldDef<T> f[] = {field<&T::id>("id"), field<&T::description>("description"),
                                        field<&T::expected_evidence>("expected_evidence")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::AuthorizationScope> {
  using T = exercise::AuthorizationScope;
  static constexpr std::string_view name = "AuthorizationScope";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The key here is exercise_kind, whereas the contract calls the same enumeration kind; the
    // words behind both are the same, for example "human_takeover".
    static constexpr FieldDef<T> f[] = {
        field<&T::capability_id>("capability_id"), field<&T::exercise_kind>("exercise_kind"),
        field<&T::sandbox_profile>("sandbox_profile"), field<&T::source_ids>("source_ids")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::Authorization> {
  using T = exercise::Authorization;
  static constexpr std::string_view name = "Authorization";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // plan_version and parameters_hash also exist on the contract, so an authorised contract shows
    // both keys twice: once at its top level and once inside authorization. The inner pair records
    // which version was authorised, the outer pair describes the contract as it stands.
    static constexpr FieldDef<T> f[] = {field<&T::granted_by>("granted_by"),
                                        field<&T::granted_at>("granted_at"),
                                        field<&T::scope>("scope"),
                                        field<&T::expires_at>("expires_at"),
                                        field<&T::plan_version>("plan_version"),
                                        field<&T::parameters_hash>("parameters_hash")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::ExerciseContract> {
  using T = exercise::ExerciseContract;
  static constexpr std::string_view name = "ExerciseContract";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // Of these fourteen members, ten are covered by parameters_hash; id, organization_id,
    // authorization and parameters_hash itself are left out. Leaving out the authorisation matters
    // because it carries a copy of the hash: granting one must not change the value it was granted
    // for. A new parameter needs a line here and a decision on whether the hash covers it.
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::organization_id>("organization_id"),
        field<&T::capability_id>("capability_id"),
        field<&T::kind>("kind"),
        field<&T::objective>("objective"),
        field<&T::environment>("environment"),
        field<&T::allowed_documents>("allowed_documents"),
        field<&T::allowed_access>("allowed_access"),
        field<&T::success_criteria>("success_criteria"),
        field<&T::allowed_assistance>("allowed_assistance"),
        field<&T::stop_conditions>("stop_conditions"),
        field<&T::authorization>("authorization"),
        field<&T::plan_version>("plan_version"),
        field<&T::parameters_hash>("parameters_hash"),
    };
    return f;
  }
};

template <>
struct RecordTraits<exercise::Intervention> {
  using T = exercise::Intervention;
  static constexpr std::string_view name = "Intervention";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::at>("at"), field<&T::by_role_id>("by_role_id"),
                                        field<&T::reason>("reason")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::ParticipantSignal> {
  using T = exercise::ParticipantSignal;
  static constexpr std::string_view name = "ParticipantSignal";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The kind is written with underscores, as in "must_ask_creator"; the dashed spellings belong
    // to the command parser.
    static constexpr FieldDef<T> f[] = {field<&T::at>("at"), field<&T::kind>("kind"), field<&T::note>("note")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::TechnicalEvent> {
  using T = exercise::TechnicalEvent;
  static constexpr std::string_view name = "TechnicalEvent";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // An entry of the outcome's technical_events list, distinct from a journal ExerciseEvent in
    // the technical lane, which has its own identifier and payload.
    static constexpr FieldDef<T> f[] = {field<&T::at>("at"), field<&T::message>("message")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::PartialResult> {
  using T = exercise::PartialResult;
  static constexpr std::string_view name = "PartialResult";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::at>("at"), field<&T::description>("description")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::VerifierFinding> {
  using T = exercise::VerifierFinding;
  static constexpr std::string_view name = "VerifierFinding";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // criterion_id is optional, so a finding may concern the exercise as a whole. This table does
    // not tie the label to a criterion of the contract.
    static constexpr FieldDef<T> f[] = {field<&T::at>("at"), field<&T::criterion_id>("criterion_id"),
                                        field<&T::note>("note")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::CorrectiveAction> {
  using T = exercise::CorrectiveAction;
  static constexpr std::string_view name = "CorrectiveAction";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // origin is a plain string with no word list behind it, so a value other than "verifier",
    // "creator" or "participant" is still readable.
    static constexpr FieldDef<T> f[] = {field<&T::id>("id"), field<&T::description>("description"),
                                        field<&T::origin>("origin")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::Provenance> {
  using T = exercise::Provenance;
  static constexpr std::string_view name = "Provenance";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::actor>("actor"), field<&T::recorded_at>("recorded_at"),
                                        field<&T::note>("note")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::ExerciseOutcome> {
  using T = exercise::ExerciseOutcome;
  static constexpr std::string_view name = "ExerciseOutcome";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // This order gives the text form, which starts with exercise_id. The value form has the same
    // twelve members sorted by key, so it starts with capability_outcome; the two texts differ for
    // the same outcome and should not be compared byte by byte.
    static constexpr FieldDef<T> f[] = {
        field<&T::exercise_id>("exercise_id"),
        field<&T::run_state>("run_state"),
        field<&T::capability_outcome>("capability_outcome"),
        field<&T::succeeded_mission>("succeeded_mission"),
        field<&T::creator_interventions>("creator_interventions"),
        field<&T::participant_signals>("participant_signals"),
        field<&T::technical_events>("technical_events"),
        field<&T::verifier_findings>("verifier_findings"),
        field<&T::corrective_actions>("corrective_actions"),
        field<&T::partial_results>("partial_results"),
        field<&T::provenance>("provenance"),
        field<&T::execution_limits>("execution_limits"),
    };
    return f;
  }
};

// Sessions, runs and events are only written: the dossier storage rebuilds them from its columns.
template <>
struct RecordTraits<exercise::ExerciseRun> {
  using T = exercise::ExerciseRun;
  static constexpr std::string_view name = "ExerciseRun";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The outcome is nested whole and has a run_state of its own beside the run's state, so the
    // JSON holds the state in two places once an outcome exists.
    static constexpr FieldDef<T> f[] = {
        field<&T::id>("id"),
        field<&T::contract_id>("contract_id"),
        field<&T::organization_id>("organization_id"),
        field<&T::state>("state"),
        field<&T::outcome>("outcome"),
        field<&T::started_at>("started_at"),
        field<&T::ended_at>("ended_at"),
    };
    return f;
  }
};

// The payload is a byte-ordered value: converting it keeps its keys in byte order at every level.
template <>
struct RecordTraits<exercise::ExerciseEvent> {
  using T = exercise::ExerciseEvent;
  static constexpr std::string_view name = "ExerciseEvent";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // run_id links the entry to its run, since events sit beside the run in a session and not
    // inside it.
    static constexpr FieldDef<T> f[] = {field<&T::id>("id"), field<&T::run_id>("run_id"), field<&T::lane>("lane"),
                                        field<&T::at>("at"), field<&T::payload>("payload")};
    return f;
  }
};

template <>
struct RecordTraits<exercise::ExerciseSession> {
  using T = exercise::ExerciseSession;
  static constexpr std::string_view name = "ExerciseSession";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // creator_role_id belongs to the session, not to the contract, so it is outside what
    // parameters_hash covers.
    static constexpr FieldDef<T> f[] = {field<&T::contract>("contract"), field<&T::run>("run"),
                                        field<&T::events>("events"), field<&T::creator_role_id>("creator_role_id")};
    return f;
  }
};

}  // namespace tessel_core::json
