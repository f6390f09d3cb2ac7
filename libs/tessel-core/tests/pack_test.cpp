/*
 * Checks how a bundle of missions and exercise runs becomes a handover pack, first as a preview
 * and then as Markdown. Each test loads or fills a bundle, passes it with a list of sheets to
 * preview_pack and compares the result with French literals. Where the Markdown is checked, the
 * same bundle and sheets go on to pack_markdown along with that preview. The expected text is
 * joined from head, one bullet per included line, kFixedTail, the sheets if there are some, and
 * kQuality.
 */
#include "tessel_core/json.hpp"
#include "tessel_core/pack.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel_core/demo.hpp"
#include "tessel_core/exercise.hpp"

namespace {

using namespace tessel_core;
using exercise::ExerciseKind;
using exercise::ExerciseRunState;

// Six capability lines come first, then one exercise run. Order counts, because the vectors are
// compared element by element and the expected bullets are built from this list.
const std::vector<std::string> kDemoIncluded = {
    "Publier une version de corvel-cli — reprise non démontrée",
    "Restaurer la documentation — reprise humaine Tested",
    "Faire reprendre la maintenance — reprise non démontrée",
    "Construire corvel-cli en local — reprise non démontrée",
    "Exécuter corvel check — reprise non démontrée",
    "Transmettre le dossier à un mainteneur — reprise non démontrée",
    "Exercice Restaurer la documentation (abouti) — La mission a abouti, sans intervention du créateur.",
};

// The leading newline makes the blank line above the heading, since the last bullet before it ends
// with a single newline.
const std::string kFixedTail =
    "\n## Exclus\n\n"
    "- Jetons, mots de passe, clés privées\n"
    "- Compte GitHub personnel (secret hors bande)\n"
    "- Données clients (absentes de ce dossier de démo)\n"
    "- Passphrase du dossier et clé de recovery\n"
    "\n## Secrets hors bande\n\n"
    "- Transfert éventuel d'un secret : procédure séparée, hors pack documentaire.\n";

// No leading newline here: without sheets, this heading directly follows the last bullet of
// kFixedTail, with no blank line between.
const std::string kQuality =
    "## Qualité\n\n"
    "Une fiche se juge à l'utilité dans une nouvelle tentative, pas à son volume. Déclaré n'est pas vérifié. Une "
    "personne n'est pas un score.\n";

std::string head(std::string_view organization) {
  return "# Pack de transmission — " + std::string(organization) +
         "\n\n"
         "Destinataire : Développeur de maintenance (mainteneur)\n\n"
         "Ce fichier est lisible sans Orvanti Tessel. Les secrets n'y figurent pas.\n\n"
         "**Rappel** : Impossible de rappeler à distance une copie déjà donnée. La confidentialité s'organise avant "
         "l'export.\n\n"
         "## Inclus\n\n";
}

TEST(Pack, DemoPreview) {
  const auto bundle = demo::demo_world();
  const auto pack = pack::preview_pack(bundle, {});
  EXPECT_EQ(pack.recipient_kind, "mainteneur");
  EXPECT_EQ(pack.recipient_label, "Développeur de maintenance");
  EXPECT_EQ(pack.included, kDemoIncluded);
  EXPECT_EQ(pack.excluded.size(), 4u);
  EXPECT_EQ(pack.secrets_out_of_band,
            (std::vector<std::string>{"Transfert éventuel d'un secret : procédure séparée, hors pack documentaire."}));
  EXPECT_TRUE(pack.readable_without_tessel);
  EXPECT_TRUE(pack.export_available);

  const auto text = json::write(pack);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. It
  // pins the key order and shows that accents and dashes are written unescaped.
  EXPECT_EQ(text.rfind("{\"recipient_kind\":\"mainteneur\",\"recipient_label\":\"Développeur de maintenance\","
                       "\"included\":[\"Publier une version de corvel-cli — reprise non démontrée\",",
                       0),
            0u);
  EXPECT_NE(text.find("\"recall_warning\":\"Impossible de rappeler à distance une copie déjà donnée. La "
                      "confidentialité s'organise avant l'export.\",\"readable_without_tessel\":true,"
                      "\"export_available\":true}"),
            std::string::npos);
}

TEST(Pack, DemoMarkdownWithoutSheets) {
  const auto bundle = demo::demo_world();
  const auto pack = pack::preview_pack(bundle, {});
  std::string expected = head("Atelier Corvel");
  for (const auto& line : kDemoIncluded) expected += "- " + line + "\n";
  expected += kFixedTail + kQuality;
  EXPECT_EQ(pack::pack_markdown(bundle, pack, {}), expected);
}

TEST(Pack, SheetsAreListedAndEmbeddedInOrder) {
  bundle::DemoBundle bundle;
  bundle.organization.name = "Org « test »";
  std::vector<sheet::MissionSheet> sheets(3);
  // Versions run 3, 2, 1, so sorting them upwards would break both the included list and the order
  // of the embedded bodies.
  for (std::uint32_t v = 0; v < 3; ++v) {
    sheets[v].title = "Restaurer";
    sheets[v].version = 3 - v;
    sheets[v].markdown = "# Restaurer\n\nv" + std::to_string(3 - v) + "\n";
  }
  const auto pack = pack::preview_pack(bundle, sheets);
  EXPECT_EQ(pack.included,
            (std::vector<std::string>{"Fiche de mission « Restaurer » v3", "Fiche de mission « Restaurer » v2",
                                      "Fiche de mission « Restaurer » v1"}));
  std::string expected = head("Org « test »");
  for (const auto& line : pack.included) expected += "- " + line + "\n";
  expected += kFixedTail;
  expected += "\n## Fiches de mission\n\n";
  // The rule follows each body, the last one included, and so also separates the sheets from the
  // quality section.
  expected += "# Restaurer\n\nv3\n\n---\n\n# Restaurer\n\nv2\n\n---\n\n# Restaurer\n\nv1\n\n---\n\n";
  expected += kQuality;
  EXPECT_EQ(pack::pack_markdown(bundle, pack, sheets), expected);
}

TEST(Pack, EmptySnapshotLeavesInclusEmpty) {
  bundle::DemoBundle bundle;
  bundle.organization.name = "Vide";
  const auto pack = pack::preview_pack(bundle, {});
  EXPECT_TRUE(pack.included.empty());
  EXPECT_EQ(pack::pack_markdown(bundle, pack, {}), head("Vide") + kFixedTail + kQuality);
  // With no bullets, the two newlines ending the head meet the one opening the tail, which leaves
  // two blank lines between the headings.
  EXPECT_NE(pack::pack_markdown(bundle, pack, {}).find("## Inclus\n\n\n## Exclus"), std::string::npos);
}

// In these cases a line reads "abouti" when the outcome is completed and succeeded and the
// contract, if found, is a human takeover. The sentence after the dash is chosen separately, so a
// "non abouti" line can still say that the mission succeeded.
TEST(Pack, RunLines) {
  bundle::DemoBundle bundle;
  types::Capability capability;
  capability.id = EntityId::generate();
  capability.name = "Mission A";
  // With the flag off, the expected list has no line for the capability itself, yet the exercise
  // lines still use its name.
  capability.selected_for_dashboard = false;
  bundle.capabilities.push_back(capability);

  auto add_contract = [&](ExerciseKind kind, const EntityId& capability_id) {
    exercise::ExerciseContract contract;
    contract.id = EntityId::generate();
    contract.kind = kind;
    contract.capability_id = capability_id;
    bundle.contracts.push_back(contract);
    return contract.id;
  };
  auto add_run = [&](const EntityId& contract_id, ExerciseRunState state, ExerciseRunState outcome_state,
                     bool with_outcome, bool succeeded) {
    exercise::ExerciseRun run;
    run.id = EntityId::generate();
    run.contract_id = contract_id;
    run.state = state;
    // Without an outcome, the outcome_state and succeeded arguments are ignored.
    if (with_outcome) {
      run.outcome = exercise::ExerciseOutcome::blank(run.id);
      run.outcome->run_state = outcome_state;
      run.outcome->succeeded_mission = succeeded;
    }
    bundle.runs.push_back(run);
  };
  const auto takeover = add_contract(ExerciseKind::human_takeover, capability.id);
  const auto substitution = add_contract(ExerciseKind::substitution, capability.id);
  // The capability id matches nothing in the bundle, so the expected line falls back to the plain
  // word "mission".
  const auto elsewhere = add_contract(ExerciseKind::human_takeover, EntityId::generate());
  const auto done = ExerciseRunState::completed;

  add_run(takeover, done, done, true, true);
  // The run is completed but its outcome is interrupted: the outcome decides the line, even with
  // the success flag set.
  add_run(takeover, done, ExerciseRunState::interrupted, true, true);
  // Differs from the first run only in its contract's kind, which is enough to turn the label into
  // "non abouti".
  add_run(substitution, done, done, true, true);
  add_run(EntityId::generate(), done, done, true, true);  // contract missing
  add_run(elsewhere, ExerciseRunState::draft, done, false, false);
  add_run(takeover, ExerciseRunState::in_progress, ExerciseRunState::in_progress, true, false);
  add_run(takeover, ExerciseRunState::aborted, done, false, false);
  bundle.rebuild_indexes();

  const auto pack = pack::preview_pack(bundle, {});
  // Runs keep the order they were added in; those without an outcome show their state, "brouillon"
  // or "annulé".
  EXPECT_EQ(pack.included,
            (std::vector<std::string>{
                "Exercice Mission A (abouti) — La mission a abouti, sans intervention du créateur.",
                "Exercice Mission A (non abouti / non un succès) — L'exercice a été interrompu. Un exercice "
                "interrompu n'est pas un succès.",
                "Exercice Mission A (non abouti / non un succès) — La mission a abouti, sans intervention du "
                "créateur.",
                "Exercice mission (abouti) — La mission a abouti, sans intervention du créateur.",
                "Exercice mission (non abouti / non un succès) — brouillon",
                "Exercice Mission A (non abouti / non un succès) — La mission n'a pas abouti.",
                "Exercice Mission A (non abouti / non un succès) — annulé",
            }));
}

}  // namespace
