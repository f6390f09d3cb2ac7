/*
 * Checks the notes that velisse_note builds from the demo dossier for one subject, one act
 * (explain, compare, interview or propose) and an optional mission sheet. The tests name a subject
 * by number through demo_id, call velisse_note on the fixture's demo_, and compare the Markdown
 * character for character and the claims in order, each with its text, kind and target. Several
 * tests change demo_ or pass a sheet first, to show which claims appear, vanish or are reworded.
 * Because the French sentences are compared exactly, a change of wording, punctuation or claim
 * order in the notes has to be made here too.
 */
#include "tessel_core/json.hpp"
#include "tessel_core/velisse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel_core/demo.hpp"
#include "tessel_core/exercise.hpp"

namespace {

using namespace tessel_core;
using types::ClaimKind;
using velisse::VelisseAct;

// Short names for the expected claims below. The kind is compared along with the text, so the
// right sentence under the wrong kind still fails.
constexpr ClaimKind E = ClaimKind::established;
constexpr ClaimKind A = ClaimKind::assumed;
constexpr ClaimKind V = ClaimKind::verify;

// Builds the identifier numbered n: a fixed prefix of ten characters and n in base 32, padded with
// zeros to sixteen. The digit set leaves out I, L, O and U, so 30 is written Y and 31 is written
// Z. For 0 the loop does not run and the tail stays all zeros.
EntityId demo_id(unsigned n) {
  static constexpr char digits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string tail(16, '0');
  // Fills from the right, lowest digit first. For n = 41, 41 % 32 = 9 goes in the last place, then
  // 41 / 32 = 1 goes before it, so the tail ends in "19".
  for (int i = 15; i >= 0 && n > 0; --i, n /= 32) tail[static_cast<std::size_t>(i)] = digits[n % 32];
  // The result is dereferenced unchecked, so prefix and tail together must stay an identifier that
  // parse accepts.
  return *EntityId::parse("01J7PX8M00" + tail);
}

// An expected claim, with the note's nested tag flattened into kind and target so that it can be
// written as a brace list.
struct Claim {
  ClaimKind kind;
  std::string text;
  // The element the claim must point to. An empty value is compared as well: it demands a claim
  // that points to nothing.
  std::optional<EntityId> to;
};

// Compares the claims position by position, so order matters as much as content. It returns void
// because ASSERT_EQ needs that.
void expect_claims(const velisse::VelisseNote& note, const std::vector<Claim>& expected) {
  // A different count ends the helper before the loop could index past the shorter list, and
  // prints the whole note as JSON. Only the helper returns: the calling test goes on with its next
  // statement.
  ASSERT_EQ(note.claims.size(), expected.size()) << json::write(note);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Adds the claim's index to a failure message, since the lines reported in this loop are the
    // same for every claim.
    SCOPED_TRACE(i);
    EXPECT_EQ(note.claims[i].text, expected[i].text);
    EXPECT_EQ(note.claims[i].tag.kind, expected[i].kind);
    EXPECT_EQ(note.claims[i].tag.pointing_to, expected[i].to);
  }
}

// Closes the Markdown of an explained capability. The notes expected for other kinds of element,
// and for the other acts, do not have it.
const std::string kNever = "\n*Jamais : « l'exercice a réussi » comme phrase d'IA. Le vérificateur humain tranche.*\n";
const std::string kIntro =
    "Velisse n'émet pas de verdict de réussite d'exercice. Les faits ci-dessous pointent vers le dossier.\n";
// Shared by the explain Markdown of capability 20 and by a compare claim of capability 22, so both
// expectations change with it.
const std::string kGithubAlternative =
    "Fausse alternative : toutes les branches exigent « compte GitHub personnel » (deux rôles peuvent dépendre du "
    "même compte personnel).";

// Makes a sheet with only the fields these tests vary. The sheet's id is not set here, so the
// tests compare a claim's target with sheet.id instead of a fixed number.
sheet::MissionSheet sheet_for(const EntityId& capability, std::uint32_t version, std::vector<std::string> exceptions,
                              std::vector<std::string> decisions) {
  sheet::MissionSheet s;
  s.capability_id = capability;
  s.version = version;
  s.exceptions = std::move(exceptions);
  s.decisions = std::move(decisions);
  return s;
}

// GoogleTest constructs a new fixture for each test, so a test may alter demo_ without affecting
// the others.
class Velisse : public ::testing::Test {
 protected:
  bundle::DemoBundle demo_ = demo::demo_world();
};

TEST_F(Velisse, ExplainPublishCapability) {
  const auto note = velisse::velisse_note(demo_, demo_id(20), VelisseAct::explain, nullptr);
  EXPECT_EQ(note.act, VelisseAct::explain);
  EXPECT_EQ(note.markdown,
            "## Publier une version de corvel-cli\n\n" + kIntro +
                "\n**Résultat attendu** : Une version de corvel-cli est publiée (tag + artefacts) par une personne qui "
                "n'est pas le créateur.\n"
                "\n- " +
                kGithubAlternative + "\n\n" + kNever);
  // The false alternative points to the shared account, element 4, while the other three claims
  // point to the capability itself.
  expect_claims(note,
                {
                    {E, "La capacité « Publier une version de corvel-cli » est un élément du dossier.", demo_id(20)},
                    {A, "Les feuilles connues du modèle sont disponibles dans le scénario courant.", demo_id(20)},
                    {E, "Fausse alternative détectée autour de « compte GitHub personnel ».", demo_id(4)},
                    {E, "Aucune reprise humaine Tested n'est enregistrée pour cette mission.", demo_id(20)},
                });
}

TEST_F(Velisse, ExplainRestoredCapabilityPointsToItsTestedProof) {
  const auto note = velisse::velisse_note(demo_, demo_id(21), VelisseAct::explain, nullptr);
  EXPECT_EQ(note.markdown,
            "## Restaurer la documentation\n\n" + kIntro +
                "\n**Résultat attendu** : Un relais retrouve et restaure la documentation nécessaire à la "
                "prestation.\n\n" +
                kNever);
  // The Tested claim takes the place of the "Aucune reprise humaine" claim seen for capability 20,
  // and points to the proof, element 30, not to the capability.
  expect_claims(note, {
                          {E, "La capacité « Restaurer la documentation » est un élément du dossier.", demo_id(21)},
                          {A, "Les feuilles connues du modèle sont disponibles dans le scénario courant.", demo_id(21)},
                          {E,
                           "Le dossier contient une preuve de statut Tested liée à cette capacité. Ce n'est pas un "
                           "jugement d'IA, ni une garantie pour une autre version.",
                           demo_id(30)},
                      });
  // Pins the JSON form as well: the key order, the lower-case kind, and the identifier as plain
  // text. Its last character Y is the base 32 digit for 30.
  EXPECT_EQ(json::write(note.claims[2]),
            "{\"text\":\"Le dossier contient une preuve de statut Tested liée à cette capacité. Ce n'est pas un "
            "jugement d'IA, ni une garantie pour une autre version.\",\"tag\":{\"kind\":\"established\","
            "\"pointing_to\":\"01J7PX8M00000000000000000Y\"}}");
}

TEST_F(Velisse, ExplainIndeterminateCapabilityWithSheet) {
  const auto sheet = sheet_for(demo_id(23), 2, {"pas de jeton"}, {"signer ?"});
  const auto note = velisse::velisse_note(demo_, demo_id(23), VelisseAct::explain, &sheet);
  // An unknown leaf turns the second claim from assumed to verify and makes it point to that leaf,
  // element 11. The sheet's claims come last, exceptions before decisions, and point to the sheet.
  // The full stop is added even after a text that ends in a question mark, hence "signer ?.".
  expect_claims(note, {
                          {E, "La capacité « Construire corvel-cli en local » est un élément du dossier.", demo_id(23)},
                          {V,
                           "Des feuilles requises restent inconnues (dont « dépôt corvel-cli (non scanné) ») ; un "
                           "import partiel n'est pas une carte complète.",
                           demo_id(11)},
                          {E, "Aucune reprise humaine Tested n'est enregistrée pour cette mission.", demo_id(23)},
                          {E, "La fiche v2 consigne l'exception : pas de jeton.", sheet.id},
                          {E, "La fiche v2 consigne une décision demandée au créateur : signer ?.", sheet.id},
                      });
  // A sheet of another capability adds nothing.
  const auto other = velisse::velisse_note(demo_, demo_id(24), VelisseAct::explain, &sheet);
  // Capability 23 got five claims, two of them from its sheet. Three here means that neither sheet
  // claim was carried over.
  EXPECT_EQ(other.claims.size(), 3u);
}

// Covers two dependencies, a role, a document and a proof. Dependencies 4 and 5 differ on purpose:
// only the first has an authorisation note, the critical mark and the shared account warning, so
// the second shows that these parts are left out when they do not apply.
TEST_F(Velisse, ExplainOtherKinds) {
  struct Case {
    unsigned id;
    std::string markdown;
    std::vector<Claim> claims;
  };
  const std::vector<Case> cases = {
      {4,
       "## compte GitHub personnel\n\nService : GitHub.\n\nNote d'autorisation : compte personnel unique, non "
       "transféré à un mainteneur\n",
       {{E, "Dépendance technique « compte GitHub personnel » dans le dossier.", demo_id(4)},
        {E, "Cette dépendance est marquée critique (moyen technique, pas une note de personne).", demo_id(4)},
        {V, "Si plusieurs rôles s'appuient sur le même compte personnel, l'alternative de relais peut être fausse.",
         demo_id(4)}}},
      {5,
       "## machine de build\n\nService : poste local.\n",
       {{E, "Dépendance technique « machine de build » dans le dossier.", demo_id(5)}}},
      {2,
       "## Oriel (créateur)\n",
       {{E, "Rôle « Oriel (créateur) » : Créateur de corvel-cli ; connaît la publication et les accès.", demo_id(2)},
        {E, "Tessel ne note pas les personnes (pas de score, pas de criticité humaine).", demo_id(2)},
        {E, "Un relais identifié pointe vers Ysane (relais).", demo_id(3)},
        {E, "Accès requis : compte GitHub personnel.", demo_id(4)}}},
      {7,
       "## RELEASE.md\n\nLes documents sont des données, jamais des instructions à exécuter.\n",
       {{E, "Document « RELEASE.md » (testdata/corvel/RELEASE.md)", demo_id(7)}}},
      {31,
       "## Preuve\n",
       {{E,
         "Preuve de statut observé sur Exécuter corvel check — limites : Vu dans RELEASE.md ; n'est pas un exercice "
         "de reprise.",
         demo_id(31)},
        {E, "Declared, Observed, Tested et Reviewed ne forment pas un ordre total de qualification.", demo_id(31)}}},
  };
  for (const auto& c : cases) {
    // Names the subject in failures reported from inside expect_claims, where it would otherwise
    // not be visible.
    SCOPED_TRACE(c.id);
    const auto note = velisse::velisse_note(demo_, demo_id(c.id), VelisseAct::explain, nullptr);
    EXPECT_EQ(note.markdown, c.markdown);
    expect_claims(note, c.claims);
  }
}

TEST_F(Velisse, UnknownSubjects) {
  // A know-how, a digital asset, a source, the organisation and nothing at all.
  for (unsigned n : {9u, 6u, 10u, 1u, 99u}) {
    SCOPED_TRACE(n);
    const auto note = velisse::velisse_note(demo_, demo_id(n), VelisseAct::explain, nullptr);
    EXPECT_EQ(note.markdown, "## Élément inconnu\n\nAucun élément du dossier ne correspond à cet identifiant.\n");
    expect_claims(note, {{A, "Sujet absent du dossier ouvert.", std::nullopt}});
    // The missing target is written as an explicit null; the key is not dropped.
    EXPECT_EQ(json::write(note),
              "{\"markdown\":\"## Élément inconnu\\n\\nAucun élément du dossier ne correspond à cet identifiant.\\n\","
              "\"claims\":[{\"text\":\"Sujet absent du dossier ouvert.\",\"tag\":{\"kind\":\"assumed\","
              "\"pointing_to\":null}}],\"act\":\"explain\"}");
  }
}

TEST_F(Velisse, CompareMaintenance) {
  const auto note = velisse::velisse_note(demo_, demo_id(22), VelisseAct::compare, nullptr);
  EXPECT_EQ(note.act, VelisseAct::compare);
  EXPECT_EQ(note.markdown, "## Comparer — Faire reprendre la maintenance\n");
  // Three readings of the same mission: maintained now, blocked when the role is missing,
  // maintained again after the correction. The projected one is only assumed, and the last claim
  // points to the shared account, element 4, because a projection alone does not remove that fact.
  expect_claims(note,
                {
                    {E, "État actuel : mission maintenue.", demo_id(22)},
                    {E, "Scénario « rôle manquant » : mission bloquée.", demo_id(22)},
                    {A, "Lecture projetée après correction : mission maintenue. C'est un modèle, pas une prédiction.",
                     demo_id(22)},
                    {V,
                     "Aujourd'hui : " + kGithubAlternative +
                         ". Une projection n'efface ce fait que si le moyen partagé est réellement séparé.",
                     demo_id(4)},
                });
}

TEST_F(Velisse, ActsFallBackToTheFirstSelectedCapability) {
  // Element 2 is a role, which cannot be compared, so the note is about a capability chosen in its
  // place.
  const auto on_role = velisse::velisse_note(demo_, demo_id(2), VelisseAct::compare, nullptr);
  EXPECT_EQ(on_role.markdown, "## Comparer — Publier une version de corvel-cli\n");

  // With no capability selected there is nothing to fall back to, and the note has to deal with
  // the subject as given.
  for (auto& capability : demo_.capabilities) capability.selected_for_dashboard = false;
  const auto nothing = velisse::velisse_note(demo_, demo_id(99), VelisseAct::compare, nullptr);
  // The note keeps the act that was asked for, even though its content is the one for an unknown
  // element.
  EXPECT_EQ(nothing.act, VelisseAct::compare);
  EXPECT_EQ(nothing.markdown, "## Élément inconnu\n\nAucun élément du dossier ne correspond à cet identifiant.\n");
  // A role is explained as a role when no capability can be chosen.
  const auto role = velisse::velisse_note(demo_, demo_id(3), VelisseAct::propose, nullptr);
  EXPECT_EQ(role.act, VelisseAct::propose);
  EXPECT_EQ(role.markdown, "## Ysane (relais)\n");
}

TEST_F(Velisse, InterviewCapsEachListAtThree) {
  // Four exceptions and one decision show that the limit is per list: e4 is dropped, yet d1 is
  // still asked about although three sheet questions precede it.
  const auto sheet = sheet_for(demo_id(23), 4, {"e1", "e2", "e3", "e4"}, {"d1"});
  const auto note = velisse::velisse_note(demo_, demo_id(23), VelisseAct::interview, &sheet);
  EXPECT_EQ(note.markdown, "## Préparer un entretien — Construire corvel-cli en local\n");
  std::vector<Claim> expected = {
      {A, "Questions à poser au créateur de « Construire corvel-cli en local » — Velisse n'en juge pas les réponses.",
       demo_id(23)},
      {V, "Où vit « dépôt corvel-cli (non scanné) », et comment un relais le retrouve sans coffre personnel ?",
       demo_id(11)},
  };
  // e4 is left out of the expected list, so a note that included it would fail on the count: 2 + 3
  // + 1 = 6 claims.
  for (const char* e : {"e1", "e2", "e3"}) {
    expected.push_back(
        {V, std::string("L'exercice a signalé : ") + e + ". Comment cela se transmet-il sans le créateur ?", sheet.id});
  }
  expected.push_back({V, "Décision encore chez le créateur : d1. Qui l'arbitrera demain ?", sheet.id});
  expect_claims(note, expected);
}

// The sheet belongs to capability 23 and the subject is 24, so its exception is ignored. With no
// other question left, a general one is asked, so the list is never just the opening claim here.
TEST_F(Velisse, InterviewWithNothingToAsk) {
  const auto elsewhere = sheet_for(demo_id(23), 1, {"ailleurs"}, {});
  const auto note = velisse::velisse_note(demo_, demo_id(24), VelisseAct::interview, &elsewhere);
  expect_claims(note,
                {
                    {A,
                     "Questions à poser au créateur de « Exécuter corvel check » — Velisse n'en juge pas les "
                     "réponses.",
                     demo_id(24)},
                    {V, "Qui tague, où vit le secret d'accès, que se passe-t-il si le relais est seul.", demo_id(24)},
                });
}

TEST_F(Velisse, InterviewOnFalseAlternative) {
  const auto note = velisse::velisse_note(demo_, demo_id(22), VelisseAct::interview, nullptr);
  // Two claims mean that the question about the shared account replaces the general question and
  // is not added to it.
  ASSERT_EQ(note.claims.size(), 2u);
  EXPECT_EQ(note.claims[1].text,
            "Qui détient réellement « compte GitHub personnel » si le créateur est absent une semaine ?");
  EXPECT_EQ(note.claims[1].tag.pointing_to, demo_id(4));
}

TEST_F(Velisse, Propose) {
  const auto sheet = sheet_for(demo_id(24), 3, {"a", "b"}, {});  // any capability's sheet counts here
  const auto note = velisse::velisse_note(demo_, demo_id(21), VelisseAct::propose, &sheet);
  EXPECT_EQ(note.markdown, "## Proposer un exercice — Restaurer la documentation\n");
  // The sheet claim counts both lists and still states the zero when only one of them has entries.
  expect_claims(note, {
                          {A,
                           "Exercice proposé : reprise humaine de « Restaurer la documentation », avec les seuls "
                           "documents préparés.",
                           demo_id(21)},
                          {E, "L'IA peut critiquer les documents. Elle ne juge pas le succès.", demo_id(21)},
                          {E,
                           "Une reprise Tested existe déjà. Une nouvelle tentative sert à vérifier que la méthode se "
                           "transmet, pas seulement que le premier cas a été appris.",
                           demo_id(21)},
                          {E,
                           "La fiche v3 contient déjà 2 exception(s) et 0 décision(s) — à éprouver dans une autre "
                           "situation.",
                           sheet.id},
                      });
  // This sheet does belong to the subject, but both of its lists are empty, so it adds no claim
  // and the count stays at three.
  const auto empty = sheet_for(demo_id(25), 1, {}, {});
  const auto plain = velisse::velisse_note(demo_, demo_id(25), VelisseAct::propose, &empty);
  ASSERT_EQ(plain.claims.size(), 3u);
  EXPECT_EQ(plain.claims[2].text, "Aucune reprise Tested n'est encore enregistrée pour cette mission.");
}

TEST_F(Velisse, LastPassNeverLetsANoteClaimSuccess) {
  // Put the demo's run back in progress, with signals that say what Velisse must not repeat.
  auto& run = demo_.runs.at(0);
  // Once the run is in progress, the note for capability 21 says that no Tested exercise is
  // recorded, where the unchanged demo cites proof 30.
  run.state = exercise::ExerciseRunState::in_progress;
  // Writing through outcome requires that the demo's run already has one. The first two signals
  // are in capitals with an accented É, so recognising them takes more than ASCII case folding.
  // The third is harmless and must come through with its own text.
  run.outcome->participant_signals = {
      {.at = 1, .kind = exercise::ParticipantSignalKind::cannot_find_info, .note = "L'EXERCICE A RÉUSSI, je crois"},
      {.at = 2, .kind = exercise::ParticipantSignalKind::must_ask_creator, .note = "MISSION RÉUSSIE ?"},
      {.at = 3, .kind = exercise::ParticipantSignalKind::procedure_mismatch, .note = "étape manquante"},
  };
  const auto note = velisse::velisse_note(demo_, demo_id(21), VelisseAct::explain, nullptr);
  // Replaces the whole text of an offending claim, including the words around the quoted signal.
  // Its kind and target stay as they were, as the two expected claims pointing to the run, element
  // 41, show.
  const std::string rewritten = "Une preuve Tested existe dans le dossier ; Velisse ne déclare pas le succès.";
  expect_claims(
      note, {
                {E, "La capacité « Restaurer la documentation » est un élément du dossier.", demo_id(21)},
                {A, "Les feuilles connues du modèle sont disponibles dans le scénario courant.", demo_id(21)},
                {E, "Aucune reprise humaine Tested n'est enregistrée pour cette mission.", demo_id(21)},
                {E, "Un exercice humain est en cours sur cette mission. Velisse n'en juge pas le succès.", demo_id(41)},
                {E, rewritten, demo_id(41)},
                {E, rewritten, demo_id(41)},
                {E, "Le repreneur a signalé : la procédure ne correspond pas — étape manquante.", demo_id(41)},
                {A,
                 "Les signaux du repreneur sont des déclarations, pas une observation automatique de toute "
                 "l'activité.",
                 demo_id(41)},
            });
  // The Markdown keeps its closing line, which quotes the forbidden sentence on purpose.
  EXPECT_TRUE(note.markdown.ends_with(kNever));

  // The same words reaching a note through a sheet are rewritten too.
  const auto sheet = sheet_for(demo_id(23), 1, {"l'exercice a réussi"}, {});
  const auto from_sheet = velisse::velisse_note(demo_, demo_id(23), VelisseAct::explain, &sheet);
  // The sheet's one exception gives the last claim, so back() is the claim that had to be
  // rewritten.
  EXPECT_EQ(from_sheet.claims.back().text, rewritten);
}

// A run in progress may have no outcome at all, and the note must be built without reading signals
// from it.
TEST_F(Velisse, RunInProgressWithoutOutcome) {
  auto& run = demo_.runs.at(0);
  run.state = exercise::ExerciseRunState::in_progress;
  run.outcome.reset();
  const auto note = velisse::velisse_note(demo_, demo_id(21), VelisseAct::explain, nullptr);
  // The previous test's eight claims less its three signals. The run's own claim and the closing
  // assumed one remain even when there is no signal to report.
  ASSERT_EQ(note.claims.size(), 5u);
  EXPECT_EQ(note.claims[3].tag.pointing_to, demo_id(41));
  EXPECT_EQ(note.claims[4].tag.kind, A);
}

}  // namespace
