/*
 * Describes what a future maintainer would receive, first as a structured pack and then as one
 * Markdown document. preview_pack fills the list of included items from the dashboard
 * capabilities, the mission sheets and the exercise runs, in that order, around fixed French
 * texts. pack_markdown prints those lists unchanged, but takes the organization name from the
 * bundle and the sheet bodies from its own argument. Callers should therefore hand both functions
 * the same bundle and sheets, or the listed sheets and the printed ones will differ.
 */
#include "tessel_core/pack.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "tessel_core/exercise.hpp"
#include "tessel_core/overview.hpp"

namespace tessel_core::pack {

namespace {

// First record of each id, as the list lookups of the snapshot would find it.
template <class T>
std::unordered_map<std::string_view, const T*> first_by_id(const std::vector<T>& items) {
  // Keys and values point into the vector, so the index is usable only while that vector lives and
  // is not modified.
  std::unordered_map<std::string_view, const T*> index;
  index.reserve(items.size());
  for (const auto& item : items) index.try_emplace(item.id.view(), &item);
  return index;
}

}  // namespace

TransmissionPack preview_pack(const bundle::DemoBundle& bundle, std::span<const sheet::MissionSheet> sheets) {
  TransmissionPack pack{
      .recipient_kind = "mainteneur",
      .recipient_label = "Développeur de maintenance",
      .included = {},
      .excluded = {"Jetons, mots de passe, clés privées", "Compte GitHub personnel (secret hors bande)",
                   "Données clients (absentes de ce dossier de démo)", "Passphrase du dossier et clé de recovery"},
      .secrets_out_of_band = {"Transfert éventuel d'un secret : procédure séparée, hors pack documentaire."},
      .recall_warning =
          "Impossible de rappeler à distance une copie déjà donnée. La confidentialité s'organise "
          "avant l'export.",
      .readable_without_tessel = true,
      .export_available = true,
  };

  // Membership takes both a tested proof linked to an exercise and a completed, successful human
  // takeover run, so these lines agree with the overview's cards.
  const auto taken = overview::taken_over_capabilities(bundle);
  for (const auto& capability : bundle.capabilities) {
    if (!capability.selected_for_dashboard) continue;
    const bool shown = taken.contains(capability.id.str());
    pack.included.push_back(
        fmt::format("{} — {}", capability.name, shown ? "reprise humaine Tested" : "reprise non démontrée"));
  }

  // Only title and version are listed here; the full text of a sheet is added by pack_markdown.
  for (const auto& sheet : sheets) {
    pack.included.push_back(fmt::format("Fiche de mission « {} » v{}", sheet.title, sheet.version));
  }

  // Covers all capabilities, not just the dashboard ones, so a run on an unselected capability is
  // still listed under its real name.
  const auto contracts = first_by_id(bundle.contracts);
  const auto capabilities = first_by_id(bundle.capabilities);
  for (const auto& run : bundle.runs) {
    const exercise::ExerciseContract* contract = nullptr;
    if (auto it = contracts.find(run.contract_id.view()); it != contracts.end()) contract = it->second;
    // Stays "mission" when either the contract or its capability cannot be found, so no run is
    // dropped from the list.
    std::string_view name = "mission";
    if (contract) {
      if (auto it = capabilities.find(contract->capability_id.view()); it != capabilities.end()) {
        name = it->second->name;
      }
    }
    // A run without its contract still counts when it reports a full success.
    const bool succeeded = run.state == exercise::ExerciseRunState::completed && run.outcome &&
                           run.outcome->succeeded_mission &&
                           run.outcome->run_state != exercise::ExerciseRunState::interrupted &&
                           (!contract || contract->kind == exercise::ExerciseKind::human_takeover);
    // A run with no outcome is described by its state instead. Even if that state is completed, it
    // prints as "non abouti / non un succès", because success requires an outcome.
    const std::string summary = run.outcome ? run.outcome->summary_fr() : std::string(exercise::label_fr(run.state));
    pack.included.push_back(
        fmt::format("Exercice {} ({}) — {}", name, succeeded ? "abouti" : "non abouti / non un succès", summary));
  }
  return pack;
}

std::string pack_markdown(const bundle::DemoBundle& bundle, const TransmissionPack& pack,
                          std::span<const sheet::MissionSheet> sheets) {
  std::string md;
  auto list = [&md](const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
      md += "- ";
      md += line;
      md += '\n';
    }
  };
  md += fmt::format("# Pack de transmission — {}\n\n", bundle.organization.name);
  md += fmt::format("Destinataire : {} ({})\n\n", pack.recipient_label, pack.recipient_kind);
  md += "Ce fichier est lisible sans Orvanti Tessel. Les secrets n'y figurent pas.\n\n";
  md += fmt::format("**Rappel** : {}\n\n", pack.recall_warning);
  md += "## Inclus\n\n";
  list(pack.included);
  md += "\n## Exclus\n\n";
  list(pack.excluded);
  md += "\n## Secrets hors bande\n\n";
  list(pack.secrets_out_of_band);
  // Without sheets the heading is left out too. The blank line before each "---" matters: directly
  // under a line of text, Markdown would read the dashes as a heading underline rather than a
  // separator.
  if (!sheets.empty()) {
    md += "\n## Fiches de mission\n\n";
    for (const auto& sheet : sheets) {
      md += sheet.markdown;
      md += "\n---\n\n";
    }
  }
  md += "## Qualité\n\n";
  md +=
      "Une fiche se juge à l'utilité dans une nouvelle tentative, pas à son volume. Déclaré n'est pas vérifié. "
      "Une personne n'est pas un score.\n";
  return md;
}

}  // namespace tessel_core::pack
