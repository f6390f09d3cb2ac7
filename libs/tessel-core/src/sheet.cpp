/*
 * Turns one exercise session into a versioned mission sheet, held both as Markdown and as separate
 * fields. Participant signals are sorted into decisions and exceptions, the run's state becomes a
 * sentence, and document names are cleaned; the same values then feed the text and the returned
 * record, so the two agree. The text depends only on the arguments, while the id and creation time
 * are produced afresh on each call.
 */
#include "tessel_core/sheet.hpp"

#include <fmt/format.h>

#include "tessel_core/exercise.hpp"
#include "tessel_core/unicode.hpp"

namespace tessel_core::sheet {

namespace {

using exercise::ExerciseRunState;
using exercise::ParticipantSignalKind;

// The state decides first, and the outcome is consulted only for a completed run: one still in
// progress reads as provisional whatever its outcome says. A completed run without an outcome
// reads as not successful.
std::string_view state_line(const exercise::ExerciseRun& run) {
  switch (run.state) {
    case ExerciseRunState::draft:
    case ExerciseRunState::authorized:
      return "Fiche née d'un exercice humain.";
    case ExerciseRunState::in_progress:
      return "Fiche provisoire — exercice encore en cours.";
    case ExerciseRunState::interrupted:
    case ExerciseRunState::aborted:
      return "Exercice interrompu — ce n'est pas un succès.";
    case ExerciseRunState::completed:
      break;
  }
  if (run.outcome && run.outcome->succeeded_mission) return "Exercice abouti (constat humain, pas un jugement d'IA).";
  return "Exercice terminé, mission non aboutie.";
}

// The fallback sentence is added as it stands, without a bullet, so it must bring its own newline.
void append_list(std::string& md, const std::vector<std::string>& items, std::string_view when_empty) {
  if (items.empty()) {
    md += when_empty;
    return;
  }
  for (const auto& item : items) {
    md += "- ";
    md += item;
    md += '\n';
  }
}

}  // namespace

MissionSheet MissionSheet::from_session_with_docs(const exercise::ExerciseSession& session, std::string_view title,
                                                  std::uint32_t version, std::span<const std::string> document_names) {
  const auto& run = session.run;
  const auto& contract = session.contract;
  std::vector<std::string> exceptions;
  std::vector<std::string> decisions;
  // With no outcome both lists stay empty, and the sheet prints their fallback sentences.
  if (run.outcome) {
    for (const auto& signal : run.outcome->participant_signals) {
      if (unicode::is_blank(signal.note)) continue;
      // Kept whole: the relay's own words, blanks included.
      if (signal.kind == ParticipantSignalKind::must_ask_creator) {
        decisions.push_back(signal.note);
      } else {
        exceptions.push_back(signal.note);
      }
    }
  }

  const std::string_view label = state_line(run);

  // Only the verifier's last word counts, even when it is blank.
  std::string_view verifier_note;
  // The emptiness test must come before back(), which is undefined on an empty vector. Findings
  // "ok" then "  " leave an empty note, so the verifier section disappears instead of falling back
  // to "ok".
  if (run.outcome && !run.outcome->verifier_findings.empty()) {
    verifier_note = unicode::trim_white_space(run.outcome->verifier_findings.back().note);
  }

  // Order and duplicates are kept: " a.md ", "  " and "a.md" become two entries, both "a.md".
  std::vector<std::string> names;
  for (const auto& name : document_names) {
    auto trimmed = unicode::trim_white_space(name);
    if (!trimmed.empty()) names.emplace_back(trimmed);
  }

  std::string md;
  md += fmt::format("# {}\n\n", title);
  md += fmt::format("Version {} — fiche née d'un exercice humain.\n\n", version);
  md += fmt::format("**État** : {}\n\n", label);
  md += "## Objectif\n\n";
  md += contract.objective;
  md += "\n\n## Environnement\n\n";
  md += contract.environment.description;
  md += "\n\n## Documents autorisés pendant l'exercice\n\n";
  append_list(md, names, "Aucun document nommé dans le contrat.\n");
  md += "\n## Exceptions constatées\n\n";
  append_list(md, exceptions, "Aucune exception signalée pendant cet exercice.\n");
  md += "\n## Décisions demandées au créateur\n\n";
  append_list(md, decisions, "Aucune décision demandée.\n");
  if (!verifier_note.empty()) {
    md += "\n## Constat du vérificateur\n\n";
    md += verifier_note;
    md += '\n';
  }
  md += "\n## Qualité\n\n";
  md += "La qualité de cette fiche se juge à l'utilité dans une nouvelle tentative, pas à son volume.\n";

  // Must run before md is moved into the record below. Title and version are part of the text, so
  // a new version number alone changes the hashed content.
  std::string hash = ids::sha256_bytes(md);
  return MissionSheet{
      .id = EntityId::generate(),
      .organization_id = contract.organization_id,
      .capability_id = contract.capability_id,
      .version = version,
      .title = std::string(title),
      .markdown = std::move(md),
      .exceptions = std::move(exceptions),
      .decisions = std::move(decisions),
      .document_names = std::move(names),
      .run_state_label = std::string(label),
      .succeeded = run.outcome && run.outcome->succeeded_mission,
      .content_hash = std::move(hash),
      .created_at = ids::now_ts(),
  };
}

}  // namespace tessel_core::sheet
