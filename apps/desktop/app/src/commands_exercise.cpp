// The seven exercise commands. Every authorisation granted here is the local operator's.
#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "orvanti_tessel_lib/commands.hpp"
#include "orvanti_tessel_lib/slot.hpp"
#include "tessel_core/try.hpp"
#include "tessel_core/unicode.hpp"
#include "tessel_storage/dossier.hpp"

namespace orvanti_tessel_lib {

using tessel_core::bundle::DemoBundle;
using tessel_core::exercise::Authorization;
using tessel_core::exercise::ExerciseOutcome;
using tessel_core::exercise::ExerciseSession;
using tessel_storage::Dossier;

namespace {

constexpr const char* kGrantedBy = "opérateur local";
constexpr const char* kUntitledMission = "Mission";
constexpr std::size_t kFreeTextLimit = 100'000;  // characters
constexpr const char* kFreeTextLimitText = "100 000";
constexpr const char* kAnotherInProgressText =
    "un autre exercice de cette mission est déjà en cours ; constatez son résultat ou interrompez-le d'abord";

// A free-text argument is refused above the limit before anything is read or written: every
// step stores it several times over and every later reply carries it. The refusal names the
// field as the user knows it, since every caller shows it as it stands.
CommandResult<void> within_limit(std::string_view field, std::string_view text) {
  if (tessel_core::unicode::character_count(text) <= kFreeTextLimit) return {};
  return std::unexpected(
      TesselError(fmt::format("texte trop long pour {} : {} caractères au plus", field, kFreeTextLimitText)));
}

// A mission has one exercise in progress at most: an exercise is not brought back, or retried,
// beside another one of its mission. Called under the command's write lock on the snapshot that
// the command loaded (the run it took out of it was checked not in progress by its step), so
// that no other process can start or resume one in between.
CommandResult<void> none_in_progress(DemoBundle& bundle, const tessel_core::EntityId& capability_id) {
  if (tessel_storage::take_in_progress(bundle, capability_id)) {
    return std::unexpected(TesselError{kAnotherInProgressText});
  }
  return {};
}

// Authorises and starts a fresh draft under the local operator's authorisation.
std::expected<void, tessel_core::CoreError> authorize_and_start(ExerciseSession& session) {
  auto granted = Authorization::grant_for(session.contract, kGrantedBy);
  TESSEL_TRY(session.authorize(std::move(granted)));
  return session.start();
}

// Stores the next mission sheet version of the session's capability, named from the snapshot
// that the command loaded. Called inside the command's write transaction, so the version read
// is still the highest when the sheet lands.
std::expected<tessel_core::sheet::MissionSheet, TesselError> persist_sheet(Dossier& dossier, const DemoBundle& bundle,
                                                                           const ExerciseSession& session) {
  const auto& capability_id = session.contract.capability_id;
  std::string name = kUntitledMission;
  auto it = std::find_if(bundle.capabilities.begin(), bundle.capabilities.end(),
                         [&](const auto& c) { return c.id == capability_id; });
  if (it != bundle.capabilities.end()) name = it->name;
  std::vector<std::string> document_names;
  for (const auto& document_id : session.contract.allowed_documents) {
    document_names.push_back(bundle.name_of(document_id));
  }
  const std::uint32_t version = TESSEL_TRY(dossier.next_sheet_version(capability_id));
  auto sheet = tessel_core::sheet::MissionSheet::from_session_with_docs(session, name, version, document_names);
  TESSEL_TRY(dossier.save_mission_sheet(sheet));
  return sheet;
}

OutcomeView outcome_view(const ExerciseOutcome& outcome, const tessel_core::EntityId& capability_id) {
  tessel_core::json::Value view = outcome.serialize_value();
  if (view.is_object()) {
    view["summary"] = outcome.summary_fr();
    view["capability_id"] = capability_id.view();
  }
  return OutcomeView(view);
}

// Loads the session of `run_id`, applies `step` and stores the session back, under one write
// lock: two processes stepping the same run never write over each other.
template <class Step>
CommandResult<ExerciseSession> step_and_store(const tessel_core::EntityId& run_id, Step step) {
  return DossierSlot::instance().with_dossier_writing([&](Dossier& d) -> CommandResult<ExerciseSession> {
    auto session = TESSEL_TRY(d.load_session(run_id));
    TESSEL_TRY(step(session));
    TESSEL_TRY(d.persist_session(session));
    return session;
  });
}

}  // namespace

CommandResult<std::vector<ExerciseSession>> exercise_list() {
  return DossierSlot::instance().with_dossier_reading(
      [](Dossier& d) -> CommandResult<std::vector<ExerciseSession>> { return d.list_sessions(); });
}

CommandResult<ExerciseSession> exercise_draft_start(const std::string& capability_id) {
  const auto id = TESSEL_TRY(parse_id(capability_id));
  return DossierSlot::instance().with_dossier_writing([&](Dossier& d) -> CommandResult<ExerciseSession> {
    auto bundle = TESSEL_TRY(d.load_bundle());
    if (auto running = tessel_storage::take_in_progress(bundle, id)) return std::move(*running);

    auto capability =
        std::find_if(bundle.capabilities.begin(), bundle.capabilities.end(), [&](const auto& c) { return c.id == id; });
    if (capability == bundle.capabilities.end()) return std::unexpected(TesselError{kCapabilityNotFoundText});
    // The draft allows every document of the dossier, whatever the capability depends on.
    std::vector<tessel_core::EntityId> documents;
    for (const auto& document : bundle.documents) documents.push_back(document.id);

    auto session =
        TESSEL_TRY(ExerciseSession::human_takeover_draft(bundle.organization.id, *capability, std::move(documents)));
    TESSEL_TRY(authorize_and_start(session));
    TESSEL_TRY(d.persist_session(session));
    return session;
  });
}

CommandResult<ExerciseSession> exercise_signal(const std::string& run_id, const std::string& kind,
                                               const std::string& note) {
  const auto id = TESSEL_TRY(parse_id(run_id));
  const auto signal_kind = TESSEL_TRY(tessel_core::exercise::parse_signal_kind_cli(kind));
  TESSEL_TRY(within_limit("la note du signal", note));
  return step_and_store(id, [&](ExerciseSession& s) { return s.signal(signal_kind, note); });
}

CommandResult<ExerciseSession> exercise_resume(const std::string& run_id) {
  const auto id = TESSEL_TRY(parse_id(run_id));
  return DossierSlot::instance().with_dossier_writing([&](Dossier& d) -> CommandResult<ExerciseSession> {
    auto bundle = TESSEL_TRY(d.load_bundle());
    auto session = TESSEL_TRY(tessel_storage::take_session(bundle, id));
    // The run's own state is checked first: resuming a run in progress is a transition error.
    TESSEL_TRY(session.resume());
    TESSEL_TRY(none_in_progress(bundle, session.contract.capability_id));
    TESSEL_TRY(d.persist_session(session));
    return session;
  });
}

CommandResult<ExerciseSession> exercise_retry(const std::string& run_id, const std::string& situation) {
  const auto id = TESSEL_TRY(parse_id(run_id));
  TESSEL_TRY(within_limit("la situation", situation));
  return DossierSlot::instance().with_dossier_writing([&](Dossier& d) -> CommandResult<ExerciseSession> {
    auto bundle = TESSEL_TRY(d.load_bundle());
    const auto earlier = TESSEL_TRY(tessel_storage::take_session(bundle, id));
    auto session = TESSEL_TRY(ExerciseSession::retry_from(earlier, situation));
    TESSEL_TRY(none_in_progress(bundle, session.contract.capability_id));
    TESSEL_TRY(authorize_and_start(session));
    // Only the new session is written: the earlier run keeps its state.
    TESSEL_TRY(d.persist_session(session));
    return session;
  });
}

CommandResult<OutcomeView> exercise_complete(const std::string& run_id, bool succeeded,
                                             const std::string& verifier_note) {
  const auto id = TESSEL_TRY(parse_id(run_id));
  TESSEL_TRY(within_limit("la note du vérificateur", verifier_note));
  return DossierSlot::instance().with_dossier_writing([&](Dossier& d) -> CommandResult<OutcomeView> {
    auto bundle = TESSEL_TRY(d.load_bundle());
    auto session = TESSEL_TRY(tessel_storage::take_session(bundle, id));
    const auto outcome = TESSEL_TRY(session.complete(succeeded, verifier_note));
    // The completed run and its tested proof are stored together: if the proof cannot be
    // stored, the run stays in progress and can be completed again.
    std::optional<tessel_core::types::Proof> proof;
    if (succeeded) {
      proof = tessel_core::exercise::tested_proof_for_run(session.run, session.contract.capability_id,
                                                          session.contract.organization_id);
    }
    TESSEL_TRY(d.persist_session_with_proof(session, proof));
    (void)persist_sheet(d, bundle, session);  // a sheet that cannot be written is not reported
    return outcome_view(outcome, session.contract.capability_id);
  });
}

CommandResult<OutcomeView> exercise_interrupt(const std::string& run_id, const std::string& reason) {
  const auto id = TESSEL_TRY(parse_id(run_id));
  TESSEL_TRY(within_limit("la raison de l'interruption", reason));
  return DossierSlot::instance().with_dossier_writing([&](Dossier& d) -> CommandResult<OutcomeView> {
    auto bundle = TESSEL_TRY(d.load_bundle());
    auto session = TESSEL_TRY(tessel_storage::take_session(bundle, id));
    const auto outcome = TESSEL_TRY(session.interrupt(reason));
    TESSEL_TRY(d.persist_session(session));
    (void)persist_sheet(d, bundle, session);  // a sheet that cannot be written is not reported
    return outcome_view(outcome, session.contract.capability_id);
  });
}

}  // namespace orvanti_tessel_lib
