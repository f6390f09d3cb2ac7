#include "tessel_core/overview.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "tessel_core/exercise.hpp"
#include "tessel_core/expr.hpp"

namespace tessel_core::overview {

namespace {

using eval::CapabilityOutcome;
using exercise::ExerciseRunState;
using types::ProofStatus;

// 180 days: a tested proof older than this no longer qualifies the present situation.
constexpr std::int64_t kRenewAfterSecs = 15'552'000;

constexpr std::string_view kMaintenanceName = "Faire reprendre la maintenance";

// First contract of each id: every lookup of a run's contract takes the first match.
std::unordered_map<std::string_view, const exercise::ExerciseContract*> contracts_by_id(
    const bundle::DemoBundle& bundle) {
  std::unordered_map<std::string_view, const exercise::ExerciseContract*> index;
  index.reserve(bundle.contracts.size());
  for (const auto& contract : bundle.contracts) index.try_emplace(contract.id.view(), &contract);
  return index;
}

const exercise::ExerciseContract* contract_of(
    const std::unordered_map<std::string_view, const exercise::ExerciseContract*>& index,
    const exercise::ExerciseRun& run) {
  auto it = index.find(run.contract_id.view());
  return it == index.end() ? nullptr : it->second;
}

bool run_proves_takeover(const exercise::ExerciseRun& run, const exercise::ExerciseContract& contract) {
  return run.state == ExerciseRunState::completed && run.outcome && run.outcome->succeeded_mission &&
         run.outcome->run_state != ExerciseRunState::interrupted &&
         contract.kind == exercise::ExerciseKind::human_takeover;
}

bool proof_backs_takeover(const types::Proof& proof) {
  return proof.status == ProofStatus::tested && proof.exercise_id.has_value();
}

int rank(ProofStatus s) {
  switch (s) {
    case ProofStatus::tested:
      return 4;
    case ProofStatus::observed:
      return 3;
    case ProofStatus::reviewed:
      return 2;
    case ProofStatus::declared:
      return 1;
  }
  return 0;
}

// now - then, held at the ends of the signed 64-bit range instead of overflowing.
std::int64_t saturating_sub(std::int64_t now, std::int64_t then) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(now, then, &out)) {
    return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

std::string count_label(std::uint32_t n, std::uint32_t m) {
  if (n <= 1) return fmt::format("{} mission sur {} reprise avec succès", n, m);
  return fmt::format("{} missions sur {} reprises avec succès", n, m);
}

// The blocking reading of the dashboard: an outcome `blocked`, or the maintenance mission
// resting on a false alternative (its relay needs the same personal account).
bool reads_blocked(const types::Capability& capability, const eval::Evaluation& evaluation) {
  return evaluation.outcome == CapabilityOutcome::blocked ||
         (capability.name == kMaintenanceName && !evaluation.false_alternatives.empty());
}

std::string_view reprise_label(bool taken, const types::Capability& capability, const eval::Evaluation& evaluation,
                               std::optional<ProofStatus> best) {
  if (taken) return "exercice réussi, résultat encore actuel";
  if (reads_blocked(capability, evaluation)) return "bloqué sur un accès";
  if (!evaluation.unknown_leaves.empty()) return "déclaré seulement, source non scannée";
  if (best == ProofStatus::observed) return "observé dans RELEASE.md, non éprouvé";
  if (best == ProofStatus::tested) return "preuve Tested sans reprise humaine complète";
  if (best == ProofStatus::reviewed) return "relu, non éprouvé en reprise";
  if (capability.name.starts_with("Publier")) return "reprise non démontrée";
  return "non testé";
}

// The required leaves of an expression once roles are expanded and it is normalised: ascending,
// each once. Normalising only reshapes the tree and an expanded role's accesses take the role
// leaf's flag, so this equals expand_roles, normalize and required_leaves without building the
// two intermediate trees. The result points into `direct` (reused between calls) and the index.
class RequiredLeaves {
 public:
  explicit RequiredLeaves(const expr::RoleAccess& role_access) {
    accesses_.reserve(role_access.size());
    for (const auto& [role, list] : role_access) accesses_.emplace(role.view(), &list);
  }

  const std::vector<const EntityId*>& of(const expr::DependencyExpr& e) {
    direct_.clear();
    result_.clear();
    expr::collect_required(e, direct_);
    for (const auto& id : direct_) result_.push_back(&id);
    for (const auto& id : direct_) {
      if (auto it = accesses_.find(id.view()); it != accesses_.end()) {
        for (const auto& access : *it->second) result_.push_back(&access);
      }
    }
    auto less = [](const EntityId* a, const EntityId* b) { return *a < *b; };
    auto same = [](const EntityId* a, const EntityId* b) { return *a == *b; };
    std::sort(result_.begin(), result_.end(), less);
    result_.erase(std::unique(result_.begin(), result_.end(), same), result_.end());
    return result_;
  }

 private:
  std::unordered_map<std::string_view, const std::vector<EntityId>*> accesses_;
  std::vector<EntityId> direct_;
  std::vector<const EntityId*> result_;
};

struct UnverifiedLeaf {
  const types::TechnicalDependency* dependency;
  bool listed = false;
};

}  // namespace

std::unordered_set<std::string> taken_over_capabilities(const bundle::DemoBundle& bundle) {
  std::unordered_set<std::string> with_proof;
  for (const auto& proof : bundle.proofs) {
    if (proof_backs_takeover(proof)) with_proof.insert(proof.subject_id.str());
  }
  std::unordered_set<std::string> taken;
  if (with_proof.empty()) return taken;
  const auto contracts = contracts_by_id(bundle);
  for (const auto& run : bundle.runs) {
    const auto* contract = contract_of(contracts, run);
    if (!contract || !run_proves_takeover(run, *contract)) continue;
    const std::string capability = contract->capability_id.str();
    if (with_proof.contains(capability)) taken.insert(capability);
  }
  return taken;
}

bool capability_taken_over(const bundle::DemoBundle& bundle, const EntityId& capability_id) {
  bool proven = false;
  for (const auto& proof : bundle.proofs) {
    if (proof.subject_id == capability_id && proof_backs_takeover(proof)) {
      proven = true;
      break;
    }
  }
  if (!proven) return false;
  const auto contracts = contracts_by_id(bundle);
  for (const auto& run : bundle.runs) {
    const auto* contract = contract_of(contracts, run);
    if (contract && contract->capability_id == capability_id && run_proves_takeover(run, *contract)) return true;
  }
  return false;
}

Overview compute_overview(const bundle::DemoBundle& bundle) {
  Overview out;
  out.organization_name = bundle.organization.name;

  // Lookups built once, so each capability costs only its own expression.
  const auto taken = taken_over_capabilities(bundle);
  const auto contracts = contracts_by_id(bundle);
  // The leaves step 4 may list: critical dependencies (the first of each id decides) that no
  // proof beyond declared backs. One small table answers each leaf with a single lookup.
  std::unordered_map<std::string_view, UnverifiedLeaf> unverified;
  unverified.reserve(bundle.technical_dependencies.size());
  for (const auto& dependency : bundle.technical_dependencies)
    unverified.try_emplace(dependency.id.view(), UnverifiedLeaf{&dependency});
  std::erase_if(unverified, [](const auto& entry) { return !entry.second.dependency->critical; });
  std::unordered_map<std::string_view, ProofStatus> best_by_subject;
  best_by_subject.reserve(bundle.proofs.size());
  for (const auto& proof : bundle.proofs) {
    const auto& subject = proof.subject_id.view();
    auto [it, fresh] = best_by_subject.try_emplace(subject, proof.status);
    if (!fresh && rank(proof.status) > rank(it->second)) it->second = proof.status;
    if (proof.status != ProofStatus::declared) unverified.erase(subject);
  }

  // 1. Selection, one scenario for the whole overview.
  std::vector<const types::Capability*> selected;
  for (const auto& capability : bundle.capabilities) {
    if (capability.selected_for_dashboard) selected.push_back(&capability);
  }
  const auto scenario = bundle.scenario(types::ScenarioKind::current);
  std::vector<eval::Evaluation> evaluations;
  evaluations.reserve(selected.size());
  for (const auto* capability : selected) {
    evaluations.push_back(eval::evaluate(eval::EvalInput{
        .capability_id = capability->id,
        .scenario = scenario,
        .expr = capability->dependency,
        .world = bundle.world,
        .names = bundle.names,
        .role_access = bundle.role_access,
    }));
  }

  // 2. Cards.
  std::uint32_t n = 0;
  out.capabilities.reserve(selected.size());
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const auto& capability = *selected[i];
    const bool is_taken = taken.contains(capability.id.str());
    std::optional<ProofStatus> best;
    if (auto it = best_by_subject.find(capability.id.view()); it != best_by_subject.end()) best = it->second;
    out.capabilities.push_back(CapabilitySummary{
        .id = capability.id,
        .name = capability.name,
        .selected = true,
        .outcome = evaluations[i].outcome,
        .best_proof = best,
        .reprise_label = std::string(reprise_label(is_taken, capability, evaluations[i], best)),
        .taken_over = is_taken,
    });
    if (is_taken) ++n;
  }

  // 3. Count.
  out.taken_over_n = n;
  out.taken_over_m = static_cast<std::uint32_t>(selected.size());
  out.taken_over_label = count_label(out.taken_over_n, out.taken_over_m);

  // 4. Critical leaves still backed by declared proofs only, each listed once.
  RequiredLeaves required(bundle.role_access);
  for (const auto* capability : selected) {
    for (const EntityId* leaf : required.of(capability->dependency)) {
      auto it = unverified.find(leaf->view());
      if (it == unverified.end() || it->second.listed) continue;
      it->second.listed = true;
      out.unverified_critical.push_back(OverviewItem{
          .entity_id = *leaf,
          .name = it->second.dependency->name,
          .detail = "feuille requise encore au statut Declared seulement",
      });
    }
  }

  // 5. Tested proofs too old to qualify the present; a proof dated in the future is not.
  const std::int64_t now = ids::now_ts();
  for (const auto& proof : bundle.proofs) {
    if (proof.status != ProofStatus::tested) continue;
    if (saturating_sub(now, proof.observed_at) <= kRenewAfterSecs) continue;
    out.to_renew.push_back(OverviewItem{
        .entity_id = proof.subject_id,
        .name = bundle.name_of(proof.subject_id),
        .detail = "épreuve Tested trop ancienne pour qualifier la situation courante",
    });
  }

  // 6. Open blocks.
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const auto& capability = *selected[i];
    if (out.capabilities[i].taken_over) continue;  // the same for every card of one id
    const auto& evaluation = evaluations[i];
    if (!reads_blocked(capability, evaluation)) continue;
    std::string detail = "blocage ouvert";
    if (!evaluation.false_alternatives.empty()) {
      detail = evaluation.false_alternatives.front().message;
    } else if (!evaluation.explaining_path.empty()) {
      detail = evaluation.explaining_path.front().note;
    }
    out.open_blocks.push_back(OverviewItem{.entity_id = capability.id, .name = capability.name, .detail = detail});
  }

  // 7. The first run in progress, only when its contract is known.
  for (const auto& run : bundle.runs) {
    if (run.state != ExerciseRunState::in_progress) continue;
    if (const auto* contract = contract_of(contracts, run)) {
      std::string name = "Mission";
      for (const auto& capability : bundle.capabilities) {
        if (capability.id == contract->capability_id) {
          name = capability.name;
          break;
        }
      }
      out.in_progress = InProgressHint{
          .run_id = run.id, .capability_id = contract->capability_id, .capability_name = std::move(name)};
    }
    break;
  }

  // 8. Corrective actions, the latest run first.
  for (auto run = bundle.runs.rbegin(); run != bundle.runs.rend(); ++run) {
    if (!run->outcome) continue;
    const auto* contract = contract_of(contracts, *run);
    if (!contract) continue;
    for (const auto& action : run->outcome->corrective_actions) {
      const bool blockage = action.origin == "creator" || action.origin == "verifier";
      out.corrective_actions.push_back(TesselAction{
          .id = action.id.str(),
          .title = action.description,
          .body = fmt::format("Né de l'exercice ({})", action.origin),
          .treatment = blockage ? "blockage" : "unknown",
          .subject_id = contract->capability_id,
      });
    }
  }
  return out;
}

}  // namespace tessel_core::overview
