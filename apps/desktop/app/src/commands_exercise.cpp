// The seven exercise commands. Every authorisation granted here is the local operator's.
#include <algorithm>

#include "orvanti_tessel_lib/commands.hpp"
#include "orvanti_tessel_lib/slot.hpp"
#include "tessel_storage/dossier.hpp"

namespace orvanti_tessel_lib {

using tessel_core::exercise::Authorization;
using tessel_core::exercise::ExerciseOutcome;
using tessel_core::exercise::ExerciseSession;
using tessel_storage::Dossier;

namespace {

constexpr const char* kGrantedBy = "opérateur local";
constexpr const char* kUntitledMission = "Mission";

template <class T>
CommandResult<T> storage_failure(const tessel_storage::StorageError& e) {
  return std::unexpected(TesselError::from(e));
}

template <class T>
CommandResult<T> core_failure(const tessel_core::CoreError& e) {
  return std::unexpected(TesselError::from(e));
}

// Authorises and starts a fresh draft under the local operator's authorisation.
std::expected<void, tessel_core::CoreError> authorize_and_start(ExerciseSession& session) {
  auto granted = Authorization::grant_for(session.contract, kGrantedBy);
  if (auto ok = session.authorize(std::move(granted)); !ok) return ok;
  return session.start();
}

// Stores the next mission sheet version of the session's capability. Called inside the
// command's write transaction, so the version read is still the highest when the sheet lands.
std::expected<tessel_core::sheet::MissionSheet, TesselError> persist_sheet(Dossier& dossier,
                                                                         const ExerciseSession& session) {
  auto bundle = dossier.load_bundle();
  if (!bundle) return std::unexpected(TesselError::from(bundle.error()));
  const auto& capability_id = session.contract.capability_id;
  std::string name = kUntitledMission;
  auto it = std::find_if(bundle->capabilities.begin(), bundle->capabilities.end(),
                         [&](const auto& c) { return c.id == capability_id; });
  if (it != bundle->capabilities.end()) name = it->name;
  std::vector<std::string> document_names;
  for (const auto& document_id : session.contract.allowed_documents) {
    document_names.push_back(bundle->name_of(document_id));
  }
  auto version = dossier.next_sheet_version(capability_id);
  if (!version) return std::unexpected(TesselError::from(version.error()));
  auto sheet = tessel_core::sheet::MissionSheet::from_session_with_docs(session, name, *version, document_names);
  if (auto saved = dossier.save_mission_sheet(sheet); !saved) return std::unexpected(TesselError::from(saved.error()));
  return sheet;
}

OutcomeView outcome_view(const ExerciseOutcome& outcome, const tessel_core::EntityId& capability_id) {
  OutcomeView view = outcome.serialize_value();
  if (view.is_object()) {
    view["summary"] = outcome.summary_fr();
    view["capability_id"] = capability_id.view();
  }
  return view;
}

// Loads the session of `run_id`, applies `step` and stores the session back, under one write
// lock: two processes stepping the same run never write over each other.
template <class Step>
CommandResult<ExerciseSession> step_and_store(const tessel_core::EntityId& run_id, Step step) {
  return DossierSlot::instance().with_dossier_writing([&](Dossier& d) -> CommandResult<ExerciseSession> {
    auto session = d.load_session(run_id);
    if (!session) return storage_failure<ExerciseSession>(session.error());
    if (auto ok = step(*session); !ok) return core_failure<ExerciseSession>(ok.error());
    if (auto stored = d.persist_session(*session); !stored) return storage_failure<ExerciseSession>(stored.error());
    return std::move(*session);
  });
}

}  // namespace

CommandResult<std::vector<ExerciseSession>> exercise_list() {
  return DossierSlot::instance().with_dossier([](Dossier& d) -> CommandResult<std::vector<ExerciseSession>> {
    auto sessions = d.list_sessions();
    if (!sessions) return storage_failure<std::vector<ExerciseSession>>(sessions.error());
    return std::move(*sessions);
  });
}

CommandResult<ExerciseSession> exercise_draft_start(const std::string& capability_id) {
  auto id = parse_id(capability_id);
  if (!id) return std::unexpected(id.error());
  return DossierSlot::instance().with_dossier_writing([&](Dossier& d) -> CommandResult<ExerciseSession> {
    auto running = d.in_progress_for(*id);
    if (!running) return storage_failure<ExerciseSession>(running.error());
    if (*running) return std::move(**running);

    auto bundle = d.load_bundle();
    if (!bundle) return storage_failure<ExerciseSession>(bundle.error());
    auto capability = std::find_if(bundle->capabilities.begin(), bundle->capabilities.end(),
                                   [&](const auto& c) { return c.id == *id; });
    if (capability == bundle->capabilities.end()) return std::unexpected(TesselError{kCapabilityNotFoundText});
    // The draft allows every document of the dossier, whatever the capability depends on.
    std::vector<tessel_core::EntityId> documents;
    for (const auto& document : bundle->documents) documents.push_back(document.id);

    auto session = ExerciseSession::human_takeover_draft(bundle->organization.id, *capability, std::move(documents));
    if (!session) return core_failure<ExerciseSession>(session.error());
    if (auto ok = authorize_and_start(*session); !ok) return core_failure<ExerciseSession>(ok.error());
    if (auto stored = d.persist_session(*session); !stored) return storage_failure<ExerciseSession>(stored.error());
    return std::move(*session);
  });
}

CommandResult<ExerciseSession> exercise_signal(const std::string& run_id, const std::string& kind,
                                               const std::string& note) {
  auto id = parse_id(run_id);
  if (!id) return std::unexpected(id.error());
  auto signal_kind = tessel_core::exercise::parse_signal_kind_cli(kind);
  if (!signal_kind) return core_failure<ExerciseSession>(signal_kind.error());
  return step_and_store(*id, [&](ExerciseSession& s) { return s.signal(*signal_kind, note); });
}

CommandResult<ExerciseSession> exercise_resume(const std::string& run_id) {
  auto id = parse_id(run_id);
  if (!id) return std::unexpected(id.error());
  return step_and_store(*id, [](ExerciseSession& s) { return s.resume(); });
}

CommandResult<ExerciseSession> exercise_retry(const std::string& run_id, const std::string& situation) {
  auto id = parse_id(run_id);
  if (!id) return std::unexpected(id.error());
  return DossierSlot::instance().with_dossier_writing([&](Dossier& d) -> CommandResult<ExerciseSession> {
    auto earlier = d.load_session(*id);
    if (!earlier) return storage_failure<ExerciseSession>(earlier.error());
    auto session = ExerciseSession::retry_from(*earlier, situation);
    if (!session) return core_failure<ExerciseSession>(session.error());
    if (auto ok = authorize_and_start(*session); !ok) return core_failure<ExerciseSession>(ok.error());
    // Only the new session is written: the earlier run keeps its state.
    if (auto stored = d.persist_session(*session); !stored) return storage_failure<ExerciseSession>(stored.error());
    return std::move(*session);
  });
}

CommandResult<OutcomeView> exercise_complete(const std::string& run_id, bool succeeded,
                                             const std::string& verifier_note) {
  auto id = parse_id(run_id);
  if (!id) return std::unexpected(id.error());
  return DossierSlot::instance().with_dossier_writing([&](Dossier& d) -> CommandResult<OutcomeView> {
    auto session = d.load_session(*id);
    if (!session) return storage_failure<OutcomeView>(session.error());
    auto outcome = session->complete(succeeded, verifier_note);
    if (!outcome) return core_failure<OutcomeView>(outcome.error());
    // The completed run and its tested proof are stored together: if the proof cannot be
    // stored, the run stays in progress and can be completed again.
    std::optional<tessel_core::types::Proof> proof;
    if (succeeded) {
      proof = tessel_core::exercise::tested_proof_for_run(session->run, session->contract.capability_id,
                                                          session->contract.organization_id);
    }
    if (auto stored = d.persist_session_with_proof(*session, proof); !stored) {
      return storage_failure<OutcomeView>(stored.error());
    }
    (void)persist_sheet(d, *session);  // a sheet that cannot be written is not reported
    return outcome_view(*outcome, session->contract.capability_id);
  });
}

CommandResult<OutcomeView> exercise_interrupt(const std::string& run_id, const std::string& reason) {
  auto id = parse_id(run_id);
  if (!id) return std::unexpected(id.error());
  return DossierSlot::instance().with_dossier_writing([&](Dossier& d) -> CommandResult<OutcomeView> {
    auto session = d.load_session(*id);
    if (!session) return storage_failure<OutcomeView>(session.error());
    auto outcome = session->interrupt(reason);
    if (!outcome) return core_failure<OutcomeView>(outcome.error());
    if (auto stored = d.persist_session(*session); !stored) return storage_failure<OutcomeView>(stored.error());
    (void)persist_sheet(d, *session);  // a sheet that cannot be written is not reported
    return outcome_view(*outcome, session->contract.capability_id);
  });
}

}  // namespace orvanti_tessel_lib
