// Capability evaluation, the main road of the system.
//
// BM_EvaluateLarge/N: one expression of about N leaves (And, Or and KOfN alternating down to
// depth 32, role leaves with accesses, Or branches sharing required leaves, mixed states);
// the ratios between consecutive sizes show the growth per doubling.
// BM_EvaluateDossier: 10^4 capabilities of about 50 leaves over a world of 10^5 entities,
// each under the seven scenarios; one iteration is one evaluation.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ratio_reporter.hpp"
#include "tessel_core/eval.hpp"

namespace eval = tessel_core::eval;
namespace expr = tessel_core::expr;
using expr::DependencyExpr;
using tessel_core::EntityId;
using tessel_core::types::Availability;
using tessel_core::types::Scenario;
using tessel_core::types::ScenarioKind;

namespace {

// Distinct ULIDs that, like real ones, share their time part and differ in the random part.
EntityId make_id(std::uint64_t n) {
  static constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::uint64_t x = n + 0x9E3779B97F4A7C15ull;  // splitmix64: a bijection, so distinct n stay distinct
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  std::string text = "01J7PX8M00";
  for (int i = 0; i < 13; ++i) text += kCrockford[(x >> (5 * i)) & 31];
  text += "000";
  return *EntityId::parse(text);
}

// Ids 0..entities-1 in the world: mostly available, some unavailable or unknown, some absent.
struct Dossier {
  eval::World world;
  eval::Names names;
  expr::RoleAccess role_access;
  std::vector<EntityId> ids;
  std::vector<EntityId> roles;

  Dossier(std::size_t entities, std::size_t role_count, std::mt19937_64& rng, unsigned available_percent = 70) {
    ids.reserve(entities);
    for (std::size_t i = 0; i < entities; ++i) {
      ids.push_back(make_id(i));
      const auto r = rng() % 100;
      if (r < 10) continue;  // no entry: unknown
      const Availability a = r < 10 + available_percent ? Availability::available
                             : r < 96                   ? Availability::unavailable
                                                        : Availability::unknown;
      world.status.emplace(ids.back(), a);
      if (r % 3) names.emplace(ids.back(), fmt::format("Entité n°{}", i));
    }
    // Roles share a few accounts, so that two roles often need the same one.
    for (std::size_t i = 0; i < role_count; ++i) {
      EntityId role = make_id(entities + i);
      world.status[role] = Availability::available;
      role_access[role] = {ids[rng() % 16], ids[rng() % entities]};
      roles.push_back(std::move(role));
    }
  }

  DependencyExpr any_leaf(std::mt19937_64& rng) const {
    if (rng() % 8 == 0) return DependencyExpr::leaf(roles[rng() % roles.size()], rng() % 5 != 0);
    return DependencyExpr::leaf(ids[rng() % ids.size()], rng() % 5 != 0);
  }
};

// About `leaves` leaves under a node whose kind cycles with the depth (Or, KOfN, And), so that no child has
// its parent's kind and normalisation keeps the shape. Children get uneven shares, so the heavy
// path goes down to depth 32 while most of the tree is shallower.
DependencyExpr large_tree(const Dossier& d, std::mt19937_64& rng, std::size_t leaves, int depth,
                          const EntityId* shared) {
  if (leaves <= 1 || depth == 32) {
    if (shared) return DependencyExpr::leaf(*shared, true);
    return d.any_leaf(rng);
  }
  const std::size_t fanout = 3 + rng() % 2;
  std::vector<DependencyExpr> kids;
  std::size_t left = leaves;
  const int kind = (depth + 1) % 3;  // the root is an Or, so that its path is not empty
  // Every branch of an Or requires one leaf of its own choosing, shared by all branches.
  const EntityId pick = d.ids[rng() % d.ids.size()];
  const EntityId* next_shared = kind == 1 ? &pick : nullptr;
  if (shared) {
    kids.push_back(DependencyExpr::leaf(*shared, true));
    --left;
  }
  for (std::size_t i = 0; i < fanout && left > 0; ++i) {
    const std::size_t share = i + 1 == fanout ? left : std::max<std::size_t>(1, left * (i == 0 ? 72 : 12) / 100);
    kids.push_back(large_tree(d, rng, share, depth + 1, next_shared));
    left -= share;
  }
  if (kind == 0) return expr::And{std::move(kids)};
  if (kind == 1) return expr::Or{std::move(kids)};
  return expr::KOfN{2, std::move(kids)};
}

std::size_t count_leaves(const DependencyExpr& e, int depth, int& max_depth) {
  max_depth = std::max(max_depth, depth);
  if (std::holds_alternative<expr::Leaf>(e.node)) return 1;
  std::size_t n = 0;
  auto add = [&](const std::vector<DependencyExpr>& c) {
    for (const auto& k : c) n += count_leaves(k, depth + 1, max_depth);
  };
  if (auto* a = std::get_if<expr::And>(&e.node)) add(a->children);
  if (auto* o = std::get_if<expr::Or>(&e.node)) add(o->children);
  if (auto* k = std::get_if<expr::KOfN>(&e.node)) add(k->of);
  return n;
}

const Scenario kCurrent{"01J7PX8M00000000000000001J", {}, ScenarioKind::current};

// The same dossier for every size, so that only the expression grows.
constexpr std::size_t kLargeDossier = 25000;

// range(1): the share of available entities, in percent.
void BM_EvaluateLarge(benchmark::State& state) {
  const auto leaves = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 rng(42);
  const Dossier d(kLargeDossier, 200, rng, static_cast<unsigned>(state.range(1)));
  const DependencyExpr e = large_tree(d, rng, leaves, 0, nullptr);
  // The accounts that the roles share are lost, so that many branches fail and the path is long.
  const Scenario lost{"01J7PX8M00000000000000001K", {d.ids.begin(), d.ids.begin() + 16}, ScenarioKind::missing_role};
  int max_depth = 0;
  const std::size_t expanded = count_leaves(e.expand_roles(d.role_access).normalize(), 0, max_depth);
  std::size_t path = 0;
  std::size_t alts = 0;
  for (auto _ : state) {
    auto ev = eval::evaluate({make_id(1u << 30), lost, e, d.world, d.names, d.role_access});
    path = ev.explaining_path.size();
    alts = ev.false_alternatives.size();
    benchmark::DoNotOptimize(ev);
  }
  state.counters["leaves"] = static_cast<double>(expanded);
  state.counters["depth"] = max_depth;
  state.counters["path"] = static_cast<double>(path);
  state.counters["false_alts"] = static_cast<double>(alts);
}
BENCHMARK(BM_EvaluateLarge)
    ->ArgsProduct({{12500, 25000, 50000, 100000, 200000}, {70}})
    ->Args({100000, 30})  // mostly failing: the path holds most leaves
    ->Unit(benchmark::kMillisecond);

// Reference: only the role expansion and normalisation that every evaluation starts with.
void BM_ExpandNormalizeLarge(benchmark::State& state) {
  const auto leaves = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 rng(42);
  const Dossier d(kLargeDossier, 200, rng);
  const DependencyExpr e = large_tree(d, rng, leaves, 0, nullptr);
  for (auto _ : state) {
    auto n = e.expand_roles(d.role_access).normalize();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ExpandNormalizeLarge)->Arg(100000)->Unit(benchmark::kMillisecond);

// A capability of about 50 leaves, shaped like the dossier's: an And of leaves, Or of roles and
// a KOfN, nested once.
DependencyExpr small_capability(const Dossier& d, std::mt19937_64& rng) {
  auto leaves = [&](std::size_t n) {
    std::vector<DependencyExpr> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(d.any_leaf(rng));
    return out;
  };
  std::vector<DependencyExpr> top = leaves(20);
  top.push_back(expr::Or{{DependencyExpr::leaf(d.roles[rng() % d.roles.size()], true),
                          DependencyExpr::leaf(d.roles[rng() % d.roles.size()], true)}});
  top.push_back(expr::KOfN{2, leaves(6)});
  top.push_back(expr::Or{{expr::And{leaves(6)}, expr::And{leaves(6)}, expr::KOfN{3, leaves(6)}}});
  return expr::And{std::move(top)};
}

struct DossierWorkload {
  std::mt19937_64 rng{7};
  Dossier d{100000, 500, rng};
  std::vector<DependencyExpr> capabilities;
  std::vector<Scenario> scenarios;

  DossierWorkload() {
    for (int i = 0; i < 10000; ++i) capabilities.push_back(small_capability(d, rng));
    const auto& creator = d.roles[0];
    const auto& github = d.ids[1];
    const auto& machine = d.ids[2];
    const auto& document = d.ids[3];
    auto scenario = [](int n, std::vector<EntityId> removed, ScenarioKind kind) {
      return Scenario{fmt::format("01J7PX8M0000000000000000{:02}", n), std::move(removed), kind};
    };
    scenarios = {scenario(10, {}, ScenarioKind::current),
                 scenario(11, {creator, github}, ScenarioKind::missing_role),
                 scenario(12, {machine}, ScenarioKind::lost_machine),
                 scenario(13, {github}, ScenarioKind::vendor_down),
                 scenario(14, {document}, ScenarioKind::missing_document),
                 scenario(15, {}, ScenarioKind::replace_ai),
                 scenario(16, {}, ScenarioKind::projected_after_correction)};
  }
};

const DossierWorkload& workload() {
  static const DossierWorkload w;
  return w;
}

void BM_EvaluateDossier(benchmark::State& state) {
  const auto& w = workload();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t cap = (i / 7) % w.capabilities.size();
    auto ev = eval::evaluate(
        {make_id(1u << 30), w.scenarios[i % 7], w.capabilities[cap], w.d.world, w.d.names, w.d.role_access});
    benchmark::DoNotOptimize(ev);
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_EvaluateDossier)->Unit(benchmark::kMicrosecond);

// Reference: one copy of the world's map, what each evaluation would pay if it copied the world.
void BM_CopyWorld(benchmark::State& state) {
  const auto& w = workload();
  for (auto _ : state) {
    auto copy = w.d.world.status;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyWorld)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  using tessel_bench::Row;
  const std::vector<Row> rows = {
      {"eval", "expression of 100,000 leaves, depth 32", {"BM_EvaluateLarge/100000/70"}, {}, std::nullopt},
      {"eval", "expression of 100,000 leaves, mostly failing", {"BM_EvaluateLarge/100000/30"}, {}, std::nullopt},
      {"eval",
       "growth, 100,000 to 200,000 leaves",
       {"BM_EvaluateLarge/200000/70"},
       {"BM_EvaluateLarge/100000/70"},
       std::nullopt},
      {"eval",
       "100,000 leaves / their role expansion and normalisation",
       {"BM_EvaluateLarge/100000/70"},
       {"BM_ExpandNormalizeLarge/100000"},
       std::nullopt},
      {"eval",
       "one capability of about 50 leaves, world of 100,000 entities",
       {"BM_EvaluateDossier"},
       {},
       std::nullopt,
       "µs"},
      {"eval", "one capability / one copy of the world", {"BM_EvaluateDossier"}, {"BM_CopyWorld"}, std::nullopt},
  };
  return tessel_bench::run_with_ratios(argc, argv,
                                       {
                                           {"BM_EvaluateLarge/25000/70", "BM_EvaluateLarge/12500/70"},
                                           {"BM_EvaluateLarge/50000/70", "BM_EvaluateLarge/25000/70"},
                                           {"BM_EvaluateLarge/100000/70", "BM_EvaluateLarge/50000/70"},
                                           {"BM_EvaluateLarge/200000/70", "BM_EvaluateLarge/100000/70"},
                                           {"BM_EvaluateLarge/100000/70", "BM_ExpandNormalizeLarge/100000"},
                                           {"BM_EvaluateDossier", "BM_CopyWorld"},
                                       },
                                       rows);
}
