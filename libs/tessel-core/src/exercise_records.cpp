// JSON forms of the exercise records.

#include "tessel_core/exercise.hpp"
#include "tessel_core/json.hpp"

namespace tessel_core::exercise {
namespace {

// The assistance policy as stored, before the AI flag is checked.
struct Raw {
  bool creator_help_allowed = false;
  bool ai_critique_docs_allowed = false;
  // Stays false when the input leaves the flag out, as a two-element array does; read_raw_array
  // then returns without writing to it.
  bool ai_may_judge_success = false;
};

constexpr std::string_view kAiJudgeRefused = "ai_may_judge_success doit rester false : l'IA n'est pas juge de succès";

}  // namespace
}  // namespace tessel_core::exercise

// The specialisation sits outside any namespace under its qualified name; inside it, exercise:: is
// still found because lookup passes through tessel_core. The other record tables follow the same
// pattern.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::ExerciseEnvironment> {
  using T = exercise::ExerciseEnvironment;
  static constexpr std::string_view name = "ExerciseEnvironment";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // Static, because the returned span only points at the array; an ordinary local would be gone
    // once the function returns.
    static constexpr FieldDef<T> f[] = {field<&T::description>("description"), field<&T::locality>("locality")};
    return f;
  }
};

template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::SuccessCriterion> {
  using T = exercise::SuccessCriterion;
  static constexpr std::string_view name = "SuccessCriterion";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::id>("id"), field<&T::description>("description"),
                                        field<&T::expected_evidence>("expected_evidence")};
    return f;
  }
};

// authorize compares capability_id and exercise_kind with the contract. The latter is matched
// against the contract's member called kind, so the two keys differ for the same notion.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::AuthorizationScope> {
  using T = exercise::AuthorizationScope;
  static constexpr std::string_view name = "AuthorizationScope";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {
        field<&T::capability_id>("capability_id"), field<&T::exercise_kind>("exercise_kind"),
        field<&T::sandbox_profile>("sandbox_profile"), field<&T::source_ids>("source_ids")};
    return f;
  }
};

// Written in two settings: alone, through Authorization::serialize, and as a member of the
// contract that it was granted for. plan_version and parameters_hash have to come back unchanged,
// since authorize tests them for equality with those of the contract.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::Authorization> {
  using T = exercise::Authorization;
  static constexpr std::string_view name = "Authorization";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::granted_by>("granted_by"),
                                        field<&T::granted_at>("granted_at"),
                                        field<&T::scope>("scope"),
                                        field<&T::expires_at>("expires_at"),
                                        field<&T::plan_version>("plan_version"),
                                        field<&T::parameters_hash>("parameters_hash")};
    return f;
  }
};

// This table is separate from the hashed text, which parameters_canonical_text builds by hand with
// sorted keys. Renaming or reordering entries here changes the stored form but not the hash, and a
// new member has to be added in both places if the hash should cover it. parameters_hash is read
// back as plain data and is not recomputed. The assistance policy goes through its own reader
// below, so a stored contract that lets the AI judge is refused.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::ExerciseContract> {
  using T = exercise::ExerciseContract;
  static constexpr std::string_view name = "ExerciseContract";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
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

// by_role_id does not always name a known role: signal generates a fresh identifier when the
// session has no creator role.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::Intervention> {
  using T = exercise::Intervention;
  static constexpr std::string_view name = "Intervention";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::at>("at"), field<&T::by_role_id>("by_role_id"),
                                        field<&T::reason>("reason")};
    return f;
  }
};

// A must_ask_creator signal also shows up as an intervention of the same outcome, with the same
// time and with the note as its reason. Code that counts both lists would count it twice.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::ParticipantSignal> {
  using T = exercise::ParticipantSignal;
  static constexpr std::string_view name = "ParticipantSignal";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::at>("at"), field<&T::kind>("kind"), field<&T::note>("note")};
    return f;
  }
};

// Not the same as a session event in the technical lane. Those are ExerciseEvent records that
// push_event appends to the session, while this list belongs to the outcome and starts empty.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::TechnicalEvent> {
  using T = exercise::TechnicalEvent;
  static constexpr std::string_view name = "TechnicalEvent";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::at>("at"), field<&T::message>("message")};
    return f;
  }
};

// The order of these entries in the outcome carries meaning: summary_fr quotes the last one for an
// interrupted run, so they have to be read back in the order written.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::PartialResult> {
  using T = exercise::PartialResult;
  static constexpr std::string_view name = "PartialResult";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::at>("at"), field<&T::description>("description")};
    return f;
  }
};

// criterion_id is text that matches the id of a success criterion, for example sc-1, and not a
// generated identifier like those of contracts and runs.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::VerifierFinding> {
  using T = exercise::VerifierFinding;
  static constexpr std::string_view name = "VerifierFinding";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::at>("at"), field<&T::criterion_id>("criterion_id"),
                                        field<&T::note>("note")};
    return f;
  }
};

// complete clears and rebuilds these entries, with new identifiers, so an action's id comes from
// the moment of completion and not from the finding or signal behind it.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::CorrectiveAction> {
  using T = exercise::CorrectiveAction;
  static constexpr std::string_view name = "CorrectiveAction";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::id>("id"), field<&T::description>("description"),
                                        field<&T::origin>("origin")};
    return f;
  }
};

// recorded_at is the time at which the blank outcome was made, normally the drafting, and not the
// end of the exercise.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::Provenance> {
  using T = exercise::Provenance;
  static constexpr std::string_view name = "Provenance";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::actor>("actor"), field<&T::recorded_at>("recorded_at"),
                                        field<&T::note>("note")};
    return f;
  }
};

// exercise_id holds the run's identifier. capability_outcome is optional and stays empty until
// complete gives a verdict, so a reader should not take a false succeeded_mission alone for a
// failure; run_state tells whether the run has ended.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::ExerciseOutcome> {
  using T = exercise::ExerciseOutcome;
  static constexpr std::string_view name = "ExerciseOutcome";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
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
struct tessel_core::json::RecordTraits<tessel_core::exercise::ExerciseRun> {
  using T = exercise::ExerciseRun;
  static constexpr std::string_view name = "ExerciseRun";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The state goes out twice, here and as run_state inside the outcome. The session's steps set
    // both together, and code that changes one has to change the other.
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
struct tessel_core::json::RecordTraits<tessel_core::exercise::ExerciseEvent> {
  using T = exercise::ExerciseEvent;
  static constexpr std::string_view name = "ExerciseEvent";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // run_id repeats the run's identifier in each event, so an event can be tied to its run
    // outside the session too.
    static constexpr FieldDef<T> f[] = {field<&T::id>("id"), field<&T::run_id>("run_id"), field<&T::lane>("lane"),
                                        field<&T::at>("at"), field<&T::payload>("payload")};
    return f;
  }
};

// The outermost record: the contract, the run with its outcome, and the events are written in full
// inside it. creator_role_id is kept beside the contract, not in it, and so is outside the hashed
// parameters.
template <>
struct tessel_core::json::RecordTraits<tessel_core::exercise::ExerciseSession> {
  using T = exercise::ExerciseSession;
  static constexpr std::string_view name = "ExerciseSession";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::contract>("contract"), field<&T::run>("run"),
                                        field<&T::events>("events"), field<&T::creator_role_id>("creator_role_id")};
    return f;
  }
};

namespace tessel_core::json {

// Raw lives in an unnamed namespace, so this table serves this source file alone. It handles the
// object form of the policy, while read_raw_array handles the array form.
template <>
struct RecordTraits<exercise::Raw> {
  using T = exercise::Raw;
  static constexpr std::string_view name = "Raw";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    // The first two keys are plain fields and only the AI flag has a default, which agrees with
    // the array form, where only the third element may be missing.
    static constexpr FieldDef<T> f[] = {field<&T::creator_help_allowed>("creator_help_allowed"),
                                        field<&T::ai_critique_docs_allowed>("ai_critique_docs_allowed"),
                                        field_with_default<&T::ai_may_judge_success>("ai_may_judge_success")};
    return f;
  }
};

namespace {

// The array form of the raw policy: its last element may be left out.
bool read_raw_array(Reader& r, exercise::Raw& raw) {
  // Each successful way out calls leave to match this enter. The failing ones return at once,
  // since the whole read is given up with them.
  if (!r.enter()) return false;
  // Steps over the opening bracket, which the caller has only peeked at.
  r.bump();
  bool first = true;
  bool done = false;
  // An array has no keys, so position alone decides which flag a value goes to. The order here
  // must stay that of the fields in the table above.
  bool* slots[] = {&raw.creator_help_allowed, &raw.ai_critique_docs_allowed, &raw.ai_may_judge_success};
  for (std::size_t i = 0; i < 3; ++i) {
    // first and done are carried from one turn to the next: the former tells the reader whether an
    // element came before, the latter reports that the array has closed.
    if (!r.next_element(first, done)) return false;
    if (done) {
      // The loop index equals the number of elements already read. For [true] the end is met with
      // i at 1, an invalid length of 1. For [true, false] it is met with i at 2, which is
      // accepted, and the AI flag keeps its default of false.
      if (i < 2) return r.invalid_length(i, "struct Raw with 3 elements");
      r.leave();
      return true;
    }
    if (!r.read_bool(*slots[i])) return false;
  }
  // Reached only when all three values were read; what is left to check is that the array closes
  // here.
  if (!r.end_fixed_array()) return false;
  r.leave();
  return true;
}

}  // namespace

// Reads into a raw copy first and assigns out only at the end, so a malformed or refused policy
// leaves the caller's value untouched.
bool Json<exercise::AssistancePolicy>::read(Reader& r, exercise::AssistancePolicy& out) {
  exercise::Raw raw;
  // Only an opening bracket selects the array form. Everything else goes to read_record, which
  // then also deals with input that is no object.
  if (r.peek() == '[') {
    if (!read_raw_array(r, raw)) return false;
  } else if (!read_record(r, raw)) {
    return false;
  }
  // Refused where the policy ends, so the whole contract is refused with it.
  if (raw.ai_may_judge_success) return r.fail(exercise::kAiJudgeRefused);
  // The last value can be written as a literal false because true was refused just above. The
  // values are given by position, so they depend on the order in which AssistancePolicy declares
  // its members.
  out = exercise::AssistancePolicy{raw.creator_help_allowed, raw.ai_critique_docs_allowed, false};
  return true;
}

namespace {
using Policy = exercise::AssistancePolicy;
// Written from the policy itself and not from Raw, so the AI flag is put out even though reading
// allows it to be absent.
constexpr WrittenField<Policy> kPolicyFields[] = {
    written_field<&Policy::creator_help_allowed>("creator_help_allowed"),
    written_field<&Policy::ai_critique_docs_allowed>("ai_critique_docs_allowed"),
    written_field<&Policy::ai_may_judge_success>("ai_may_judge_success"),
};
}  // namespace

// Writes the flag as it stands. A policy built in memory with ai_may_judge_success set to true is
// thus written as such and refused when read back.
void Json<Policy>::stream(Writer& w, const Policy& v) { stream_members(w, v, kPolicyFields); }

// Comes after every table and after the policy's reader and writer, as these specialisations must
// be declared before anything instantiates them. Records that occur only inside others, such as
// Provenance, need just their table and are not listed.
TESSEL_JSON_RECORD(tessel_core::exercise::Authorization)
TESSEL_JSON_RECORD(tessel_core::exercise::ExerciseContract)
TESSEL_JSON_RECORD(tessel_core::exercise::CorrectiveAction)
TESSEL_JSON_RECORD(tessel_core::exercise::ExerciseOutcome)
TESSEL_JSON_RECORD(tessel_core::exercise::ExerciseRun)
TESSEL_JSON_RECORD(tessel_core::exercise::ExerciseEvent)
TESSEL_JSON_RECORD(tessel_core::exercise::ExerciseSession)

}  // namespace tessel_core::json

namespace tessel_core::exercise {

std::string Authorization::serialize() const { return json::write(*this); }

std::string ExerciseContract::serialize() const { return json::write(*this); }

json::ReadResult<ExerciseContract> ExerciseContract::deserialize(std::string_view text) {
  return json::read<ExerciseContract>(text);
}

// refused puts these labels into the error for an illegal transition, so they reach the user. The
// switch has no default, which lets the compiler warn when a new state has no label.
std::string_view label_fr(ExerciseRunState state) {
  switch (state) {
    case ExerciseRunState::draft:
      return "brouillon";
    case ExerciseRunState::authorized:
      return "autorisé";
    case ExerciseRunState::in_progress:
      return "en cours";
    case ExerciseRunState::interrupted:
      return "interrompu";
    case ExerciseRunState::completed:
      return "terminé";
    case ExerciseRunState::aborted:
      return "annulé";
  }
  // Reached only when the value matches none of the enumerators above, for instance after a cast
  // from a number.
  return "";
}

// signal builds these labels into the description of a partial result. They are stored as text
// there, so a new wording affects later records only.
std::string_view label_fr(ParticipantSignalKind kind) {
  switch (kind) {
    case ParticipantSignalKind::cannot_find_info:
      return "je ne trouve pas l'information";
    case ParticipantSignalKind::procedure_mismatch:
      return "la procédure ne correspond pas";
    case ParticipantSignalKind::must_ask_creator:
      return "je dois demander au créateur";
  }
  return "";
}

// serialize_value parses this text again, so the free-form value carries the same content as the
// written form.
std::string ExerciseOutcome::serialize() const { return json::write(*this); }

json::ReadResult<ExerciseOutcome> ExerciseOutcome::deserialize(std::string_view text) {
  return json::read<ExerciseOutcome>(text);
}

std::string ExerciseRun::serialize() const { return json::write(*this); }

std::string ExerciseSession::serialize() const { return json::write(*this); }

}  // namespace tessel_core::exercise
