/*
 * Checks how an exercise session is turned into a mission sheet: its Markdown text, the fields
 * derived along the way, and its JSON form. A test builds a session in a given run state, attaches
 * an outcome if it needs one, and passes the session with a title, a version and document names to
 * from_session_with_docs. The results are compared with whole golden texts or with tables of small
 * cases. The outcome helper must run before signals or findings are filled in, because session
 * leaves the run without an outcome.
 */
#include "tessel_core/json.hpp"
#include "tessel_core/sheet.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tessel_core/exercise.hpp"
#include "tessel_test/sources.hpp"

namespace {

using namespace tessel_core;
using exercise::ExerciseRunState;
using exercise::ParticipantSignalKind;
using sheet::MissionSheet;

// A standing clock and a counting random source, so ids and stamps repeat.
class SheetTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test inherits clock or counter state from
  // another. The golden test expects this same number in created_at.
  tessel_test::TestSources sources_{1789171200};

  // The parse result is dereferenced unchecked, so the text must be a valid id.
  static EntityId id(std::string_view text) { return *EntityId::parse(std::string(text)); }

  static exercise::ExerciseSession session(ExerciseRunState state) {
    exercise::ExerciseSession s;
    s.contract.organization_id = *OrganizationId::parse("01J7PX8M000000000000000001");
    s.contract.capability_id = id("01J7PX8M00000000000000000N");
    s.contract.objective = "Reprendre la mission « Restaurer la documentation » avec les seuls moyens préparés.";
    s.contract.environment.description = "Reprise humaine locale, hors production.";
    s.run.state = state;
    return s;
  }

  // Replaces whatever outcome the run had with a blank one. The returned reference points into the
  // session, so it holds only while the session lives and its outcome is not replaced by a second
  // call.
  static exercise::ExerciseOutcome& outcome(exercise::ExerciseSession& s) {
    s.run.outcome = exercise::ExerciseOutcome::blank(s.run.id);
    return *s.run.outcome;
  }
};

TEST_F(SheetTest, SucceededSessionGolden) {
  auto s = session(ExerciseRunState::completed);
  auto& o = outcome(s);
  o.succeeded_mission = true;
  // The kind decides the list: must_ask_creator notes become decisions, the other two kinds become
  // exceptions. Notes 3 and 5 are blank or empty and vanish. Kept notes are not trimmed, so the
  // first bullet has three spaces after its dash: one from the bullet, two from the note.
  o.participant_signals = {
      {.at = 1, .kind = ParticipantSignalKind::cannot_find_info, .note = "  le jeton GitHub\u00a0"},
      {.at = 2, .kind = ParticipantSignalKind::must_ask_creator, .note = "faut-il signer le tag ?"},
      {.at = 3, .kind = ParticipantSignalKind::procedure_mismatch, .note = "\u2003\t"},
      {.at = 4, .kind = ParticipantSignalKind::procedure_mismatch, .note = "étape 3 absente"},
      {.at = 5, .kind = ParticipantSignalKind::must_ask_creator, .note = ""},
  };
  // Only the second finding reaches the text, and unlike the signal notes it is trimmed.
  o.verifier_findings = {{.at = 6, .criterion_id = std::nullopt, .note = "premier constat"},
                         {.at = 7, .criterion_id = "sc-1", .note = "\u00a0La documentation a été restaurée. "}};
  // Names are trimmed and blank ones dropped, so four entries leave two, in their original order.
  const std::vector<std::string> docs = {" RELEASE.md ", "\u00a0", "", "à savoir.md"};

  const auto sheet = MissionSheet::from_session_with_docs(s, "Restaurer la documentation", 2, docs);

  // Objective and environment are inserted without a final newline, so the headings after them
  // start with two. List lines end with their own newline, and the headings after those need just
  // one.
  const std::string expected =
      "# Restaurer la documentation\n\n"
      "Version 2 — fiche née d'un exercice humain.\n\n"
      "**État** : Exercice abouti (constat humain, pas un jugement d'IA).\n\n"
      "## Objectif\n\n"
      "Reprendre la mission « Restaurer la documentation » avec les seuls moyens préparés."
      "\n\n## Environnement\n\n"
      "Reprise humaine locale, hors production."
      "\n\n## Documents autorisés pendant l'exercice\n\n"
      "- RELEASE.md\n"
      "- à savoir.md\n"
      "\n## Exceptions constatées\n\n"
      "-   le jeton GitHub\u00a0\n"
      "- étape 3 absente\n"
      "\n## Décisions demandées au créateur\n\n"
      "- faut-il signer le tag ?\n"
      "\n## Constat du vérificateur\n\n"
      "La documentation a été restaurée.\n"
      "\n## Qualité\n\n"
      "La qualité de cette fiche se juge à l'utilité dans une nouvelle tentative, pas à son volume.\n";
  EXPECT_EQ(sheet.markdown, expected);
  EXPECT_EQ(sheet.exceptions, (std::vector<std::string>{"  le jeton GitHub\u00a0", "étape 3 absente"}));
  EXPECT_EQ(sheet.decisions, (std::vector<std::string>{"faut-il signer le tag ?"}));
  EXPECT_EQ(sheet.document_names, (std::vector<std::string>{"RELEASE.md", "à savoir.md"}));
  EXPECT_TRUE(sheet.succeeded);
  // The hash covers the complete Markdown text, so a change to a single character of the template
  // changes it.
  EXPECT_EQ(sheet.content_hash, ids::sha256_bytes(expected));
  EXPECT_EQ(sheet.created_at, 1789171200);
  EXPECT_EQ(sheet.version, 2u);
  EXPECT_EQ(sheet.title, "Restaurer la documentation");
  EXPECT_EQ(sheet.capability_id, s.contract.capability_id);
  EXPECT_EQ(sheet.organization_id, s.contract.organization_id);
}

TEST_F(SheetTest, EveryListEmptyGolden) {
  // A completed run without an outcome is reported as finished but not successful.
  auto s = session(ExerciseRunState::completed);  // no outcome at all
  const std::vector<std::string> docs = {"  ", "\u3000"};
  const auto sheet = MissionSheet::from_session_with_docs(s, "  *Titre* brut ", 1, docs);
  // The title goes in as given: its spaces and asterisks are neither trimmed nor escaped. Empty
  // lists get a placeholder sentence, whereas the verifier section disappears together with its
  // heading.
  const std::string expected =
      "#   *Titre* brut \n\n"
      "Version 1 — fiche née d'un exercice humain.\n\n"
      "**État** : Exercice terminé, mission non aboutie.\n\n"
      "## Objectif\n\n"
      "Reprendre la mission « Restaurer la documentation » avec les seuls moyens préparés."
      "\n\n## Environnement\n\n"
      "Reprise humaine locale, hors production."
      "\n\n## Documents autorisés pendant l'exercice\n\n"
      "Aucun document nommé dans le contrat.\n"
      "\n## Exceptions constatées\n\n"
      "Aucune exception signalée pendant cet exercice.\n"
      "\n## Décisions demandées au créateur\n\n"
      "Aucune décision demandée.\n"
      "\n## Qualité\n\n"
      "La qualité de cette fiche se juge à l'utilité dans une nouvelle tentative, pas à son volume.\n";
  EXPECT_EQ(sheet.markdown, expected);
  EXPECT_TRUE(sheet.exceptions.empty());
  EXPECT_TRUE(sheet.decisions.empty());
  EXPECT_TRUE(sheet.document_names.empty());
  EXPECT_FALSE(sheet.succeeded);
  EXPECT_EQ(sheet.title, "  *Titre* brut ");
}

TEST_F(SheetTest, StateLineTable) {
  struct Case {
    ExerciseRunState state;
    std::optional<bool> succeeded;  // none: the run has no outcome
    std::string_view label;
    // Expected value of sheet.succeeded. It follows the outcome's flag whatever the run state, and
    // is false without an outcome.
    bool flag;
  };
  // Only the completed state has a label that depends on the outcome. An interrupted run flagged
  // as succeeded therefore keeps its "not a success" label while the sheet's flag stays true.
  const Case cases[] = {
      {ExerciseRunState::draft, std::nullopt, "Fiche née d'un exercice humain.", false},
      {ExerciseRunState::authorized, true, "Fiche née d'un exercice humain.", true},
      {ExerciseRunState::in_progress, false, "Fiche provisoire — exercice encore en cours.", false},
      {ExerciseRunState::interrupted, true, "Exercice interrompu — ce n'est pas un succès.", true},
      {ExerciseRunState::aborted, std::nullopt, "Exercice interrompu — ce n'est pas un succès.", false},
      {ExerciseRunState::completed, true, "Exercice abouti (constat humain, pas un jugement d'IA).", true},
      {ExerciseRunState::completed, false, "Exercice terminé, mission non aboutie.", false},
      {ExerciseRunState::completed, std::nullopt, "Exercice terminé, mission non aboutie.", false},
  };
  for (const auto& c : cases) {
    auto s = session(c.state);
    // This tests whether the optional holds a value, not the value itself, so a row with false
    // still gets an outcome.
    if (c.succeeded) outcome(s).succeeded_mission = *c.succeeded;
    const auto sheet = MissionSheet::from_session_with_docs(s, "T", 1, {});
    SCOPED_TRACE(std::string(c.label));
    EXPECT_EQ(sheet.run_state_label, c.label);
    EXPECT_EQ(sheet.succeeded, c.flag);
    EXPECT_NE(sheet.markdown.find(fmt::format("**État** : {}\n\n", c.label)), std::string::npos);
  }
}

TEST_F(SheetTest, OnlyTheLastVerifierFindingCounts) {
  auto s = session(ExerciseRunState::completed);
  // The second note consists only of white space. There is no falling back to the useful note
  // before it; the whole section is dropped.
  outcome(s).verifier_findings = {{.at = 1, .criterion_id = std::nullopt, .note = "constat utile"},
                                  {.at = 2, .criterion_id = std::nullopt, .note = " \u00a0\u2028 "}};
  const auto sheet = MissionSheet::from_session_with_docs(s, "T", 1, {});
  EXPECT_EQ(sheet.markdown.find("Constat du vérificateur"), std::string::npos);
  EXPECT_EQ(sheet.markdown.find("constat utile"), std::string::npos);
}

// Trimming works on code points: "à" is C3 A0, and A0 alone is not a blank.
TEST_F(SheetTest, TrimKeepsMultiByteLettersWhole) {
  auto s = session(ExerciseRunState::completed);
  // The note ends in the byte A0. A trim working on bytes would take it for a blank and leave a
  // broken C3 behind.
  outcome(s).verifier_findings = {{.at = 1, .criterion_id = std::nullopt, .note = "voilà"}};
  // In UTF-8 the second name is C2 A0, C3 A0, C2 A0; removing the outer pairs leaves the letter
  // intact. Both names end up equal and both are kept, as duplicates are not merged.
  const std::vector<std::string> docs = {"à", "\u00a0à\u00a0"};
  const auto sheet = MissionSheet::from_session_with_docs(s, "T", 1, docs);
  EXPECT_EQ(sheet.document_names, (std::vector<std::string>{"à", "à"}));
  EXPECT_NE(sheet.markdown.find("\n\nvoilà\n"), std::string::npos);
}

// Document names and the verifier's note are trimmed of Unicode White_Space, code point by code
// point; anything else stays, even when invisible.
TEST_F(SheetTest, WhiteSpaceTable) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> kept;  // none: the name is left out
  };
  // Neighbouring code points can fall on different sides: U+200A, the hair space, is trimmed,
  // while U+200B stays. Blanks inside a name are never touched, as the last row shows.
  const Case cases[] = {
      {" \t\n\v\f\r", std::nullopt},
      {"\u0085\u00a0\u1680", std::nullopt},              // NEL, NBSP, Ogham space mark
      {"\u2000\u2005\u200a", std::nullopt},              // en quad .. hair space
      {"\u2028\u2029\u202f\u205f\u3000", std::nullopt},  // separators, narrow NBSP, ideographic
      {"\u00a0RELEASE.md\u202f", "RELEASE.md"},
      {"à", "à"},  // C3 A0: the A0 byte is no NBSP
      {"\u3000voilà\u00a0", "voilà"},
      {"\u200bnote\u200b", "\u200bnote\u200b"},  // zero width space is not White_Space
      {"\ufeffnote", "\ufeffnote"},              // nor is the byte order mark
      {"\u180e", "\u180e"},                      // Mongolian vowel separator, no longer
      {"a b", "a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    auto s = session(ExerciseRunState::completed);
    // The same text serves as verifier note and as document name, so each row checks both trims at
    // once.
    outcome(s).verifier_findings = {{.at = 1, .criterion_id = std::nullopt, .note = std::string(c.name)}};
    const std::vector<std::string> docs = {std::string(c.name)};
    const auto sheet = MissionSheet::from_session_with_docs(s, "T", 1, docs);
    if (c.kept) {
      EXPECT_EQ(sheet.document_names, std::vector<std::string>{std::string(*c.kept)});
      // The heading before and the newline after the note leave no room for an untrimmed blank on
      // either side.
      EXPECT_NE(sheet.markdown.find("## Constat du vérificateur\n\n" + std::string(*c.kept) + "\n"), std::string::npos);
    } else {
      EXPECT_TRUE(sheet.document_names.empty());
      EXPECT_EQ(sheet.markdown.find("## Constat du vérificateur"), std::string::npos);
    }
  }
}

// The id is drawn anew for each sheet but does not appear in the Markdown, so text and hash can
// repeat.
TEST_F(SheetTest, SameInputsGiveSameTextAndHashButNewIds) {
  auto s = session(ExerciseRunState::completed);
  const auto a = MissionSheet::from_session_with_docs(s, "T", 1, {});
  const auto b = MissionSheet::from_session_with_docs(s, "T", 1, {});
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.markdown, b.markdown);
  EXPECT_EQ(a.content_hash, b.content_hash);
  // The objective is printed in the sheet, so one added character must reach the hash.
  s.contract.objective += "!";
  const auto c = MissionSheet::from_session_with_docs(s, "T", 1, {});
  EXPECT_NE(c.content_hash, a.content_hash);
}

TEST_F(SheetTest, JsonKeysInDeclarationOrder) {
  auto s = session(ExerciseRunState::completed);
  const auto sheet = MissionSheet::from_session_with_docs(s, "T", 3, {});
  // ordered_json keeps the keys in document order; the plain json type would sort them by name and
  // hide a wrong order.
  const auto v = nlohmann::ordered_json::parse(json::write(sheet));
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "organization_id", "capability_id", "version", "title", "markdown",
                                            "exceptions", "decisions", "document_names", "run_state_label", "succeeded",
                                            "content_hash", "created_at"}));
  const auto text = json::write(sheet);
  // These searches look at the raw text: numbers and booleans are unquoted, and an empty list is
  // written as [] instead of being left out.
  EXPECT_NE(text.find("\"version\":3,"), std::string::npos);
  EXPECT_NE(text.find("\"exceptions\":[],"), std::string::npos);
  EXPECT_NE(text.find("\"succeeded\":false,"), std::string::npos);
  // The closing brace in the searched text proves that created_at comes last.
  EXPECT_NE(text.find("\"created_at\":1789171200}"), std::string::npos);
}

}  // namespace
