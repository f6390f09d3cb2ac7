/*
 * Builds French notes about one element of a bundle, as Markdown text plus a list of claims, each
 * tagged with how firmly it is held and, where possible, the entity it points to. velisse_note
 * picks the subject and the act, a helper for that act fills a Builder, and finish turns the
 * Builder into a note. velisse_note then runs last_pass over the claims before returning, so that
 * step has to stay after the note is complete. The bundle and the optional sheet are only read,
 * and the sheet pointer may be null.
 */
#include "tessel_core/velisse.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "tessel_core/eval.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/overview.hpp"
#include "tessel_core/types.hpp"
#include "tessel_core/unicode.hpp"

namespace tessel_core::velisse {

namespace {

using eval::CapabilityOutcome;
using types::ClaimKind;

std::string_view outcome_label(CapabilityOutcome o) {
  // There is no default case, so compilers that check enum switches can point out a newly added
  // outcome. The return after the switch covers a value outside the enumerators.
  switch (o) {
    case CapabilityOutcome::maintained:
      return "maintenue";
    case CapabilityOutcome::degraded:
      return "dégradée";
    case CapabilityOutcome::blocked:
      return "bloquée";
    case CapabilityOutcome::indeterminate:
      return "indéterminée";
  }
  return "indéterminée";
}

std::string_view status_label(types::ProofStatus s) {
  // Built like outcome_label: a value outside the enumerators falls through to the
  // weakest-sounding label instead of leaving the function without a result.
  switch (s) {
    case types::ProofStatus::declared:
      return "déclaré";
    case types::ProofStatus::observed:
      return "observé";
    case types::ProofStatus::tested:
      return "testé";
    case types::ProofStatus::reviewed:
      return "relu";
  }
  return "déclaré";
}

// A note under construction: Markdown lines and claims in the order they are made.
struct Builder {
  std::vector<std::string> lines;
  std::vector<VelisseClaim> claims;

  void line(std::string text) { lines.push_back(std::move(text)); }
  void claim(ClaimKind kind, std::string text, std::optional<EntityId> to) {
    // An empty optional is allowed here, but an established claim without a target is lowered to
    // assumed by last_pass.
    claims.push_back(
        VelisseClaim{.text = std::move(text), .tag = ClaimTag{.kind = kind, .pointing_to = std::move(to)}});
  }
  // Callable only on an rvalue, hence the std::move(b).finish(...) at the call sites: the claims
  // are moved out and the Builder is spent afterwards.
  VelisseNote finish(VelisseAct act) && {
    std::string md;
    // The separator comes on top of the newline that most lines already end with, so "## A\n"
    // followed by "B\n" becomes "## A\n\nB\n", with the blank line Markdown needs between blocks.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) md += '\n';
      md += lines[i];
    }
    return VelisseNote{.markdown = std::move(md), .claims = std::move(claims), .act = act};
  }
};

// A linear scan that returns the first match, or null. The pointer refers into the vector itself,
// so it is valid only while that vector is left unchanged.
template <class T>
const T* find_by_id(const std::vector<T>& items, std::string_view id) {
  for (const auto& item : items) {
    if (item.id.view() == id) return &item;
  }
  return nullptr;
}

// Also answers false for a null sheet, so callers can dereference the sheet once this has returned
// true.
bool sheet_is_about(const sheet::MissionSheet* sheet, const EntityId& capability_id) {
  return sheet != nullptr && sheet->capability_id == capability_id;
}

// Describes the capability from several independent angles in a fixed order: the model's outcome,
// false alternatives, recorded takeovers, a running exercise, then the sheet. Claims are appended
// in that order, so moving a block changes the order the reader sees.
void explain_capability(Builder& b, const bundle::DemoBundle& bundle, const types::Capability& capability,
                        const sheet::MissionSheet* sheet) {
  const auto evaluation = bundle.evaluate_kind(capability, types::ScenarioKind::current);
  const auto& name = capability.name;
  b.line(fmt::format("## {}\n", name));
  b.line("Velisse n'émet pas de verdict de réussite d'exercice. Les faits ci-dessous pointent vers le dossier.\n");
  b.claim(ClaimKind::established, fmt::format("La capacité « {} » est un élément du dossier.", name), capability.id);
  b.line(fmt::format("**Résultat attendu** : {}\n", capability.expected_result));

  switch (evaluation.outcome) {
    case CapabilityOutcome::maintained:
      // A favourable outcome is tagged assumed because it rests on the model, while the blocked
      // case below is tagged established and words itself as the result of the evaluation.
      b.claim(ClaimKind::assumed, "Les feuilles connues du modèle sont disponibles dans le scénario courant.",
              capability.id);
      break;
    case CapabilityOutcome::degraded:
      b.claim(ClaimKind::assumed, "La capacité tient avec une qualité dégradée selon le modèle.", capability.id);
      break;
    case CapabilityOutcome::blocked:
      b.claim(ClaimKind::established,
              "L'évaluation courante aboutit à un blocage (modèle de dépendances, pas une prédiction).", capability.id);
      break;
    case CapabilityOutcome::indeterminate: {
      // Both variables keep their defaults if the outcome is indeterminate but no unknown leaf is
      // listed; the claim then speaks of "une feuille" and points nowhere. Its kind is verify, so
      // last_pass leaves that untouched.
      std::optional<EntityId> first;
      std::string leaf = "une feuille";
      if (!evaluation.unknown_leaves.empty()) {
        first = evaluation.unknown_leaves.front();
        leaf = bundle.name_of(*first);
      }
      b.claim(ClaimKind::verify,
              fmt::format("Des feuilles requises restent inconnues (dont « {} ») ; un import partiel n'est pas une "
                          "carte complète.",
                          leaf),
              std::move(first));
      break;
    }
  }

  // A false alternative shows up twice: as a claim tied to the shared leaf, and as a Markdown
  // bullet with the model's own message.
  for (const auto& alternative : evaluation.false_alternatives) {
    b.claim(ClaimKind::established,
            fmt::format("Fausse alternative détectée autour de « {} ».", bundle.name_of(alternative.shared_leaf)),
            alternative.shared_leaf);
    b.line(fmt::format("- {}\n", alternative.message));
  }

  if (overview::capability_taken_over(bundle, capability.id)) {
    // Looks for the first Tested proof whose subject is this capability, to give the claim a
    // target. If there is none, the optional stays empty and last_pass will turn the claim from
    // established into assumed.
    std::optional<EntityId> proof_id;
    for (const auto& proof : bundle.proofs) {
      if (proof.subject_id == capability.id && proof.status == types::ProofStatus::tested) {
        proof_id = proof.id;
        break;
      }
    }
    b.claim(ClaimKind::established,
            "Le dossier contient une preuve de statut Tested liée à cette capacité. Ce n'est pas un jugement d'IA, ni "
            "une garantie pour une autre version.",
            std::move(proof_id));
  } else {
    b.claim(ClaimKind::established, "Aucune reprise humaine Tested n'est enregistrée pour cette mission.",
            capability.id);
  }

  // The keys are views into the contract identifiers held by the bundle, so the map must not
  // outlive it; here it is local and the bundle is a reference held by the caller. Indexing once
  // avoids rescanning the contracts for each run.
  std::unordered_map<std::string_view, const exercise::ExerciseContract*> contracts;
  contracts.reserve(bundle.contracts.size());
  // try_emplace keeps the first contract when two share an identifier.
  for (const auto& contract : bundle.contracts) contracts.try_emplace(contract.id.view(), &contract);
  for (const auto& run : bundle.runs) {
    // A run carries no capability of its own in this check; it is reached through its contract.
    // Runs in another state, with an unknown contract or for another capability are skipped.
    if (run.state != exercise::ExerciseRunState::in_progress) continue;
    const auto it = contracts.find(run.contract_id.view());
    if (it == contracts.end() || it->second->capability_id != capability.id) continue;
    b.claim(ClaimKind::established,
            "Un exercice humain est en cours sur cette mission. Velisse n'en juge pas le succès.", run.id);
    // The outcome is optional even for a run in progress, so signals are read only once it exists.
    if (run.outcome) {
      for (const auto& signal : run.outcome->participant_signals) {
        b.claim(ClaimKind::established,
                fmt::format("Le repreneur a signalé : {} — {}.", exercise::label_fr(signal.kind), signal.note), run.id);
      }
    }
    b.claim(ClaimKind::assumed,
            "Les signaux du repreneur sont des déclarations, pas une observation automatique de toute l'activité.",
            run.id);
    // One running exercise is enough: later runs in progress on the same capability are not
    // reported.
    break;
  }

  if (sheet_is_about(sheet, capability.id)) {
    for (const auto& exception : sheet->exceptions) {
      b.claim(ClaimKind::established, fmt::format("La fiche v{} consigne l'exception : {}.", sheet->version, exception),
              sheet->id);
    }
    for (const auto& decision : sheet->decisions) {
      b.claim(ClaimKind::established,
              fmt::format("La fiche v{} consigne une décision demandée au créateur : {}.", sheet->version, decision),
              sheet->id);
    }
  }

  // This sentence quotes wording that last_pass would replace in a claim, so it is added as a
  // Markdown line.
  b.line("\n*Jamais : « l'exercice a réussi » comme phrase d'IA. Le vérificateur humain tranche.*\n");
}

void explain_dependency(Builder& b, const types::TechnicalDependency& dependency) {
  b.line(fmt::format("## {}\n", dependency.name));
  b.claim(ClaimKind::established, fmt::format("Dépendance technique « {} » dans le dossier.", dependency.name),
          dependency.id);
  if (dependency.critical) {
    b.claim(ClaimKind::established,
            "Cette dépendance est marquée critique (moyen technique, pas une note de personne).", dependency.id);
  }
  // Lowercasing first lets "GitHub" or "GITHUB" match. The test is on the dependency's name alone,
  // not on the service field printed below.
  if (unicode::to_lower(dependency.name).find("github") != std::string::npos) {
    b.claim(ClaimKind::verify,
            "Si plusieurs rôles s'appuient sur le même compte personnel, l'alternative de relais peut être fausse.",
            dependency.id);
  }
  b.line(fmt::format("Service : {}.\n", dependency.service_or_machine_or_vendor));
  if (dependency.authorization_note) b.line(fmt::format("Note d'autorisation : {}\n", *dependency.authorization_note));
}

void explain_role(Builder& b, const bundle::DemoBundle& bundle, const types::Role& role) {
  b.line(fmt::format("## {}\n", role.display_name));
  b.claim(ClaimKind::established, fmt::format("Rôle « {} » : {}.", role.display_name, role.responsibility), role.id);
  b.claim(ClaimKind::established, "Tessel ne note pas les personnes (pas de score, pas de criticité humaine).",
          role.id);
  // The relay is optional, and the claim points at the relay rather than at the role being
  // explained.
  if (role.identified_relay) {
    b.claim(ClaimKind::established,
            fmt::format("Un relais identifié pointe vers {}.", bundle.name_of(*role.identified_relay)),
            *role.identified_relay);
  }
  // Gives one claim per required access, each pointing at that access, so a role with none adds
  // nothing here.
  for (const auto& access : role.required_access) {
    b.claim(ClaimKind::established, fmt::format("Accès requis : {}.", bundle.name_of(access)), access);
  }
}

void explain_document(Builder& b, const types::Document& document) {
  b.line(fmt::format("## {}\n", document.name));
  b.line("Les documents sont des données, jamais des instructions à exécuter.\n");
  b.claim(ClaimKind::established, fmt::format("Document « {} » ({})", document.name, document.locator), document.id);
}

// Combines the French status label with the proof's subject and its stated limits in one claim, so
// the status is not read apart from what it covers.
void explain_proof(Builder& b, const bundle::DemoBundle& bundle, const types::Proof& proof) {
  b.line("## Preuve\n");
  b.claim(ClaimKind::established,
          fmt::format("Preuve de statut {} sur {} — limites : {}", status_label(proof.status),
                      bundle.name_of(proof.subject_id), proof.limits),
          proof.id);
  b.claim(ClaimKind::established,
          "Declared, Observed, Tested et Reviewed ne forment pas un ordre total de qualification.", proof.id);
}

// Evaluates the same capability under three scenarios and sets the outcomes side by side. The
// projected one is tagged assumed and says in its text that it is a model, while the other two are
// tagged established.
void compare(Builder& b, const bundle::DemoBundle& bundle, const types::Capability& capability) {
  b.line(fmt::format("## Comparer — {}\n", capability.name));
  const auto current = bundle.evaluate_kind(capability, types::ScenarioKind::current);
  const auto missing = bundle.evaluate_kind(capability, types::ScenarioKind::missing_role);
  const auto projected = bundle.evaluate_kind(capability, types::ScenarioKind::projected_after_correction);
  b.claim(ClaimKind::established, fmt::format("État actuel : mission {}.", outcome_label(current.outcome)),
          capability.id);
  b.claim(ClaimKind::established,
          fmt::format("Scénario « rôle manquant » : mission {}.", outcome_label(missing.outcome)), capability.id);
  b.claim(ClaimKind::assumed,
          fmt::format("Lecture projetée après correction : mission {}. C'est un modèle, pas une prédiction.",
                      outcome_label(projected.outcome)),
          capability.id);
  // Takes just the first false alternative of the current scenario, as a reminder beside the
  // projection; the front() call relies on this emptiness check.
  if (!current.false_alternatives.empty()) {
    const auto& first = current.false_alternatives.front();
    b.claim(ClaimKind::verify,
            fmt::format("Aujourd'hui : {}. Une projection n'efface ce fait que si le moyen partagé est réellement "
                        "séparé.",
                        first.message),
            first.shared_leaf);
  }
}

// Turns gaps in the file into questions for the creator. Apart from the opening claim, what it
// adds is tagged verify, since these are things to find out and not facts.
void interview(Builder& b, const bundle::DemoBundle& bundle, const types::Capability& capability,
               const sheet::MissionSheet* sheet) {
  b.line(fmt::format("## Préparer un entretien — {}\n", capability.name));
  const auto evaluation = bundle.evaluate_kind(capability, types::ScenarioKind::current);
  b.claim(ClaimKind::assumed,
          fmt::format("Questions à poser au créateur de « {} » — Velisse n'en juge pas les réponses.", capability.name),
          capability.id);
  for (const auto& alternative : evaluation.false_alternatives) {
    b.claim(ClaimKind::verify,
            fmt::format("Qui détient réellement « {} » si le créateur est absent une semaine ?",
                        bundle.name_of(alternative.shared_leaf)),
            alternative.shared_leaf);
  }
  // The limit applies separately to unknown leaves, exceptions and decisions, so together they
  // give at most 9 questions. With 5 unknown leaves, the first 3 are asked about. False
  // alternatives are not limited.
  constexpr std::size_t at_most = 3;
  for (std::size_t i = 0; i < evaluation.unknown_leaves.size() && i < at_most; ++i) {
    const auto& leaf = evaluation.unknown_leaves[i];
    b.claim(
        ClaimKind::verify,
        fmt::format("Où vit « {} », et comment un relais le retrouve sans coffre personnel ?", bundle.name_of(leaf)),
        leaf);
  }
  if (sheet_is_about(sheet, capability.id)) {
    for (std::size_t i = 0; i < sheet->exceptions.size() && i < at_most; ++i) {
      b.claim(ClaimKind::verify,
              fmt::format("L'exercice a signalé : {}. Comment cela se transmet-il sans le créateur ?",
                          sheet->exceptions[i]),
              sheet->id);
    }
    for (std::size_t i = 0; i < sheet->decisions.size() && i < at_most; ++i) {
      b.claim(ClaimKind::verify,
              fmt::format("Décision encore chez le créateur : {}. Qui l'arbitrera demain ?", sheet->decisions[i]),
              sheet->id);
    }
  }
  // A count of 1 means just the opening claim was made, so a general question is added to keep the
  // interview from being empty. Another unconditional claim placed before this point would stop
  // the fallback from ever firing.
  if (b.claims.size() == 1) {
    b.claim(ClaimKind::verify, "Qui tague, où vit le secret d'accès, que se passe-t-il si le relais est seul.",
            capability.id);
  }
}

void propose(Builder& b, const bundle::DemoBundle& bundle, const types::Capability& capability,
             const sheet::MissionSheet* sheet) {
  b.line(fmt::format("## Proposer un exercice — {}\n", capability.name));
  b.claim(
      ClaimKind::assumed,
      fmt::format("Exercice proposé : reprise humaine de « {} », avec les seuls documents préparés.", capability.name),
      capability.id);
  b.claim(ClaimKind::established, "L'IA peut critiquer les documents. Elle ne juge pas le succès.", capability.id);
  // Both branches leave room for a new exercise: an earlier Tested takeover changes the reason
  // given for it, not whether it is proposed.
  if (overview::capability_taken_over(bundle, capability.id)) {
    b.claim(ClaimKind::established,
            "Une reprise Tested existe déjà. Une nouvelle tentative sert à vérifier que la méthode se transmet, pas "
            "seulement que le premier cas a été appris.",
            capability.id);
  } else {
    b.claim(ClaimKind::established, "Aucune reprise Tested n'est encore enregistrée pour cette mission.",
            capability.id);
  }
  if (sheet && (!sheet->exceptions.empty() || !sheet->decisions.empty())) {
    b.claim(ClaimKind::established,
            fmt::format("La fiche v{} contient déjà {} exception(s) et {} décision(s) — à éprouver dans une autre "
                        "situation.",
                        sheet->version, sheet->exceptions.size(), sheet->decisions.size()),
            sheet->id);
  }
}

// No sentence of a note may say that an exercise succeeded, whoever wrote the words it quotes.
void last_pass(VelisseNote& note) {
  for (auto& claim : note.claims) {
    // Established means a fact that can be traced to an entity, so a claim with no target loses
    // that kind. A claim left pointing nowhere by explain_capability ends up here.
    if (claim.tag.kind == ClaimKind::established && !claim.tag.pointing_to) claim.tag.kind = ClaimKind::assumed;
    const auto lower = unicode::to_lower(claim.text);
    // Matching the lowercased text catches quoted words whatever their capitals, including É. A
    // hit replaces the whole claim text, while the kind and target stay.
    if (lower.find("exercice a réussi") != std::string::npos || lower.find("mission réussie") != std::string::npos) {
      claim.text = "Une preuve Tested existe dans le dossier ; Velisse ne déclare pas le succès.";
    }
  }
}

}  // namespace

// Identifiers are tried against capabilities, dependencies, roles, documents and proofs in that
// order, and the first hit decides the form of the note. The sheet matters only when the subject
// is a capability.
VelisseNote explain_subject(const bundle::DemoBundle& bundle, std::string_view subject_id,
                            const sheet::MissionSheet* sheet) {
  Builder b;
  if (const auto* capability = find_by_id(bundle.capabilities, subject_id)) {
    explain_capability(b, bundle, *capability, sheet);
  } else if (const auto* dependency = find_by_id(bundle.technical_dependencies, subject_id)) {
    explain_dependency(b, *dependency);
  } else if (const auto* role = find_by_id(bundle.roles, subject_id)) {
    explain_role(b, bundle, *role);
  } else if (const auto* document = find_by_id(bundle.documents, subject_id)) {
    explain_document(b, *document);
  } else if (const auto* proof = find_by_id(bundle.proofs, subject_id)) {
    explain_proof(b, bundle, *proof);
  } else {
    b.line("## Élément inconnu\n");
    b.line("Aucun élément du dossier ne correspond à cet identifiant.\n");
    // Nothing in the bundle can be pointed at, so the claim is made as assumed with no target.
    b.claim(ClaimKind::assumed, "Sujet absent du dossier ouvert.", std::nullopt);
  }
  return std::move(b).finish(VelisseAct::explain);
}

// The acts other than explain need a capability. If the subject is one it is used; otherwise the
// first capability selected for the dashboard stands in. Asking to compare from a role's
// identifier thus compares that dashboard capability, not the role.
VelisseNote velisse_note(const bundle::DemoBundle& bundle, const EntityId& subject, VelisseAct act,
                         const sheet::MissionSheet* sheet) {
  VelisseNote note;
  const types::Capability* chosen = nullptr;
  if (act != VelisseAct::explain) {
    chosen = find_by_id(bundle.capabilities, subject.view());
    if (!chosen) {
      for (const auto& capability : bundle.capabilities) {
        if (capability.selected_for_dashboard) {
          chosen = &capability;
          break;
        }
      }
    }
  }
  // Reached for explain, and also for the other acts when the subject is not a capability and none
  // is selected for the dashboard.
  if (!chosen) {
    note = explain_subject(bundle, subject.view(), sheet);
  } else {
    Builder b;
    switch (act) {
      case VelisseAct::compare:
        compare(b, bundle, *chosen);
        break;
      case VelisseAct::interview:
        interview(b, bundle, *chosen, sheet);
        break;
      case VelisseAct::propose:
        propose(b, bundle, *chosen, sheet);
        break;
      case VelisseAct::explain:
        break;  // not reached: explain has no chosen capability
    }
    note = std::move(b).finish(act);
  }
  last_pass(note);
  // explain_subject stamps its notes as explain, so the requested act is put back for the case
  // where another act fell back to it.
  note.act = act;
  return note;
}

}  // namespace tessel_core::velisse
