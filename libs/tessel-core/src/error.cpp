/*
 * Renders the active case of a CoreError in two forms: a French sentence from text(), and from
 * diagnostic() the case name with its fields in debug format.
 */
#include "tessel_core/error.hpp"
#include "tessel_core/overloaded.hpp"

#include <fmt/format.h>

namespace tessel_core {

std::string CoreError::text() const {
  // With no catch-all lambda, a new alternative in the variant stops compiling until it is handled
  // here and in diagnostic().
  return std::visit(
      Overloaded{
          [](const InvalidId& e) { return "identifiant ULID invalide (26 caractères attendus) : " + e.text; },
          [](const AiMayNotJudgeSuccess&) { return std::string("l'IA ne peut pas juger le succès d'un exercice"); },
          [](const InvalidAuthorization& e) { return "autorisation invalide : " + e.reason; },
          [](const IllegalTransition& e) {
            return fmt::format("transition d'état interdite ({} \u2192 {})", e.from, e.to);
          },
          [](const Msg& e) { return e.message; },
      },
      case_);
}

// {:?} quotes and escapes strings, so a line break inside a message prints as \n and the result
// stays on one line.
std::string CoreError::diagnostic() const {
  return std::visit(
      Overloaded{
          [](const InvalidId& e) { return fmt::format("InvalidId({:?})", e.text); },
          [](const AiMayNotJudgeSuccess&) { return std::string("AiMayNotJudgeSuccess"); },
          [](const InvalidAuthorization& e) { return fmt::format("InvalidAuthorization({:?})", e.reason); },
          [](const IllegalTransition& e) {
            // Doubled braces print as single literal ones, giving IllegalTransition { from: ...,
            // to: ... }.
            return fmt::format("IllegalTransition {{ from: {:?}, to: {:?} }}", e.from, e.to);
          },
          [](const Msg& e) { return fmt::format("Msg({:?})", e.message); },
      },
      case_);
}

}  // namespace tessel_core
