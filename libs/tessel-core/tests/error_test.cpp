/*
 * Checks, for one error of each kind listed, the French sentence from `text()` and the diagnostic
 * form from `diagnostic()`.
 */
#include "tessel_core/error.hpp"

#include <gtest/gtest.h>

using tessel_core::CoreError;

TEST(CoreError, DisplayTexts) {
  struct Case {
    CoreError error;
    const char* text;
    const char* diagnostic;
  };
  // The diagnostic form names the kind and puts its arguments in double quotes; a kind without
  // arguments is the bare name. Accents and guillemets inside an argument pass through unchanged,
  // as the last row shows.
  const Case cases[] = {
      {CoreError::invalid_id(""), "identifiant ULID invalide (26 caractères attendus) : ", "InvalidId(\"\")"},
      {CoreError::ai_may_not_judge_success(), "l'IA ne peut pas juger le succès d'un exercice", "AiMayNotJudgeSuccess"},
      {CoreError::invalid_authorization("expirée"), "autorisation invalide : expirée",
       "InvalidAuthorization(\"expirée\")"},
      {CoreError::illegal_transition("brouillon", "terminer"),
       "transition d'état interdite (brouillon \u2192 terminer)",
       "IllegalTransition { from: \"brouillon\", to: \"terminer\" }"},
      {CoreError::msg("scénario « x » inconnu"), "scénario « x » inconnu", "Msg(\"scénario « x » inconnu\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
  }
}
