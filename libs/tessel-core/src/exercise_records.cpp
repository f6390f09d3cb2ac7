// JSON forms of the exercise records.

#include "tessel_core/exercise.hpp"
#include "tessel_core/exercise_json.hpp"

namespace tessel_core::exercise {
namespace {

// The assistance policy as stored, before the AI flag is checked.
struct Raw {
  bool creator_help_allowed = false;
  bool ai_critique_docs_allowed = false;
  bool ai_may_judge_success = false;
};

constexpr std::string_view kAiJudgeRefused = "ai_may_judge_success doit rester false : l'IA n'est pas juge de succès";

}  // namespace
}  // namespace tessel_core::exercise

namespace tessel_core::json {

template <>
struct RecordTraits<exercise::Raw> {
  using T = exercise::Raw;
  static constexpr std::string_view name = "Raw";
  static constexpr bool deny_unknown = false;
  static std::span<const FieldDef<T>> fields() {
    static constexpr FieldDef<T> f[] = {field<&T::creator_help_allowed>("creator_help_allowed"),
                                        field<&T::ai_critique_docs_allowed>("ai_critique_docs_allowed"),
                                        field_with_default<&T::ai_may_judge_success>("ai_may_judge_success")};
    return f;
  }
};

namespace {

// The array form of the raw policy: its last element may be left out.
bool read_raw_array(Reader& r, exercise::Raw& raw) {
  if (!r.enter()) return false;
  r.bump();
  bool first = true;
  bool done = false;
  bool* slots[] = {&raw.creator_help_allowed, &raw.ai_critique_docs_allowed, &raw.ai_may_judge_success};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!r.next_element(first, done)) return false;
    if (done) {
      if (i < 2) return r.invalid_length(i, "struct Raw with 3 elements");
      r.leave();
      return true;
    }
    if (!r.read_bool(*slots[i])) return false;
  }
  if (!r.end_fixed_array()) return false;
  r.leave();
  return true;
}

}  // namespace

bool Json<exercise::AssistancePolicy>::read(Reader& r, exercise::AssistancePolicy& out) {
  exercise::Raw raw;
  if (r.peek() == '[') {
    if (!read_raw_array(r, raw)) return false;
  } else if (!read_record(r, raw)) {
    return false;
  }
  // Refused where the policy ends, so the whole contract is refused with it.
  if (raw.ai_may_judge_success) return r.fail(exercise::kAiJudgeRefused);
  out = exercise::AssistancePolicy{raw.creator_help_allowed, raw.ai_critique_docs_allowed, false};
  return true;
}

namespace {
using Policy = exercise::AssistancePolicy;
constexpr WrittenField<Policy> kPolicyFields[] = {
    written_field<&Policy::creator_help_allowed>("creator_help_allowed"),
    written_field<&Policy::ai_critique_docs_allowed>("ai_critique_docs_allowed"),
    written_field<&Policy::ai_may_judge_success>("ai_may_judge_success"),
};
}  // namespace

void Json<Policy>::stream(Writer& w, const Policy& v) { stream_members(w, v, kPolicyFields); }

}  // namespace tessel_core::json

namespace tessel_core::exercise {

std::string Authorization::serialize() const { return json::write(*this); }

std::string ExerciseContract::serialize() const { return json::write(*this); }

json::ReadResult<ExerciseContract> ExerciseContract::deserialize(std::string_view text) {
  return json::read<ExerciseContract>(text);
}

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
  return "";
}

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

std::string ExerciseOutcome::serialize() const { return json::write(*this); }

// The written text read back as a free-form value, which puts its keys in byte order.
json::Value ExerciseOutcome::serialize_value() const { return json::Value::parse(serialize()); }

json::ReadResult<ExerciseOutcome> ExerciseOutcome::deserialize(std::string_view text) {
  return json::read<ExerciseOutcome>(text);
}

std::string ExerciseRun::serialize() const { return json::write(*this); }

std::string ExerciseSession::serialize() const { return json::write(*this); }

}  // namespace tessel_core::exercise
