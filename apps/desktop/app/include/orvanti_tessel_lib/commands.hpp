#pragma once

// The seventeen command bodies. Each reads and checks its arguments first, then works on the
// open dossier under the slot's lock, and returns its success value or a TesselError.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "orvanti_tessel_lib/error.hpp"
#include "tessel_core/bundle.hpp"
#include "tessel_core/eval.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/graph.hpp"
#include "tessel_core/json_types.hpp"
#include "tessel_core/overview.hpp"
#include "tessel_core/pack.hpp"
#include "tessel_core/sheet.hpp"
#include "tessel_core/types.hpp"
#include "tessel_core/velisse.hpp"

namespace orvanti_tessel_lib {

template <class T>
using CommandResult = std::expected<T, TesselError>;

// Reads an identifier argument: the canonical identifier, or the identifier error's text.
[[nodiscard]] CommandResult<tessel_core::EntityId> parse_id(const std::string& text);

struct DossierStatus {
  bool demo_exists = false;
  bool in_progress = false;
  std::string path;
  std::string platform;
};

struct ExportResult {
  std::string path;
  std::string markdown;
};

// Opening the dossier and its status.
[[nodiscard]] DossierStatus dossier_status();
[[nodiscard]] CommandResult<tessel_core::bundle::DemoBundle> demo_open();

// Reading commands.
[[nodiscard]] CommandResult<tessel_core::overview::Overview> overview();
[[nodiscard]] CommandResult<std::vector<tessel_core::types::Capability>> capability_list();
[[nodiscard]] CommandResult<tessel_core::eval::Evaluation> eval_capability(const std::string& id,
                                                                           const std::string& scenario);
[[nodiscard]] CommandResult<tessel_core::graph::CapabilityGraph> graph_for_capability(const std::string& id);
[[nodiscard]] CommandResult<tessel_core::velisse::VelisseNote> velisse_explain(const std::string& subject_id,
                                                                               const std::optional<std::string>& act);
[[nodiscard]] CommandResult<std::optional<tessel_core::sheet::MissionSheet>> mission_sheet(
    const std::string& capability_id);
[[nodiscard]] CommandResult<tessel_core::pack::TransmissionPack> transmission_preview();
[[nodiscard]] CommandResult<ExportResult> transmission_export();

// Exercise commands. The outcome view of complete and interrupt is a free-form JSON object, held
// as its compact text (keys in byte order).
using OutcomeView = tessel_core::json::CompactText;
[[nodiscard]] CommandResult<std::vector<tessel_core::exercise::ExerciseSession>> exercise_list();
[[nodiscard]] CommandResult<tessel_core::exercise::ExerciseSession> exercise_draft_start(
    const std::string& capability_id);
[[nodiscard]] CommandResult<tessel_core::exercise::ExerciseSession> exercise_signal(const std::string& run_id,
                                                                                    const std::string& kind,
                                                                                    const std::string& note);
[[nodiscard]] CommandResult<tessel_core::exercise::ExerciseSession> exercise_resume(const std::string& run_id);
[[nodiscard]] CommandResult<tessel_core::exercise::ExerciseSession> exercise_retry(const std::string& run_id,
                                                                                   const std::string& situation);
[[nodiscard]] CommandResult<OutcomeView> exercise_complete(const std::string& run_id, bool succeeded,
                                                           const std::string& verifier_note);
[[nodiscard]] CommandResult<OutcomeView> exercise_interrupt(const std::string& run_id, const std::string& reason);

}  // namespace orvanti_tessel_lib

// The JSON forms of the two replies whose records are this library's own, compiled once in
// commands_json.cpp.
TESSEL_JSON_FORM(orvanti_tessel_lib::DossierStatus);
TESSEL_JSON_FORM(orvanti_tessel_lib::ExportResult);
