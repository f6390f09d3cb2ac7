// The dashboard, the transmission pack and Velisse over a large synthetic dossier, at 1x, 2x
// and 4x its size: each doubling should cost about twice the time, not four times.
#include <benchmark/benchmark.h>

#include <map>
#include <string_view>
#include <unordered_set>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "tessel_core/bundle.hpp"
#include "tessel_core/entity_lists.hpp"
#include "tessel_core/exercise.hpp"
#include "tessel_core/overview.hpp"
#include "tessel_core/pack.hpp"
#include "tessel_core/sheet.hpp"
#include "tessel_core/velisse.hpp"

namespace {

using namespace tessel_core;
using types::Availability;
using types::ProofStatus;

// At scale 1: 2,000 capabilities, 20,000 entities, 10,000 proofs, 1,000 runs, 2,000 sheets.
struct Synthetic {
  bundle::DemoBundle bundle;
  std::vector<sheet::MissionSheet> sheets;
};

// Builds in dependency order: the entities that others refer to come first, then capabilities and
// proofs, which pick among their ids, then contracts with their runs, and the sheets last. Picking
// from a list that is still empty would divide by zero, so a new kind of entity must be filled
// before anything picks from it.
Synthetic make_dossier(int scale) {
  Synthetic s;
  auto& b = s.bundle;
  b.organization.id = OrganizationId::generate();
  b.organization.name = "Synthétique";
  const std::size_t caps = 2000 * static_cast<std::size_t>(scale);
  const std::size_t roles = 2000 * static_cast<std::size_t>(scale);
  const std::size_t deps = 6000 * static_cast<std::size_t>(scale);
  const std::size_t docs = 4000 * static_cast<std::size_t>(scale);
  const std::size_t know_hows = 4000 * static_cast<std::size_t>(scale);
  const std::size_t assets = 4000 * static_cast<std::size_t>(scale);
  unsigned seed = 12345;
  // A fixed seed and unsigned wraparound repeat the same picks in each run, so figures from two
  // runs compare the same links. The shift drops the low bits, which vary least in such a
  // generator. The first call turns 12345 into 3554416254, shifted to 13884438, and with 6,000
  // dependencies that gives index 438. Adding, removing or reordering a call changes the picks
  // after it.
  auto pick = [&seed](std::size_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 8) % n);
  };

  for (std::size_t i = 0; i < deps; ++i) {
    types::TechnicalDependency d;
    d.id = EntityId::generate();
    d.name = "dépendance " + std::to_string(i);
    d.critical = i % 3 == 0;
    // The test for 17 comes first and wins where both match: 17 is unknown, 29 is unavailable, and
    // 493 (17 times 29) is unknown.
    d.availability =
        i % 17 == 0 ? Availability::unknown : (i % 29 == 0 ? Availability::unavailable : Availability::available);
    b.technical_dependencies.push_back(d);
  }
  for (std::size_t i = 0; i < roles; ++i) {
    types::Role r;
    r.id = EntityId::generate();
    r.display_name = "rôle " + std::to_string(i);
    r.required_access = {b.technical_dependencies[pick(deps)].id, b.technical_dependencies[pick(deps)].id};
    b.roles.push_back(r);
  }
  for (std::size_t i = 0; i < docs; ++i) {
    types::Document d;
    d.id = EntityId::generate();
    d.name = "document " + std::to_string(i);
    d.locator = "docs/" + std::to_string(i);
    b.documents.push_back(d);
  }
  for (std::size_t i = 0; i < know_hows; ++i) {
    types::KnowHow k;
    k.id = EntityId::generate();
    k.name = "savoir-faire " + std::to_string(i);
    b.know_hows.push_back(k);
  }
  for (std::size_t i = 0; i < assets; ++i) {
    types::DigitalAsset a;
    a.id = EntityId::generate();
    a.name = "actif " + std::to_string(i);
    b.digital_assets.push_back(a);
  }
  for (std::size_t i = 0; i < caps; ++i) {
    types::Capability c;
    c.id = EntityId::generate();
    c.name = (i % 5 == 0 ? "Publier " : "Mission ") + std::to_string(i);
    // Leaves out indexes 3, 7, 11 and so on, which keeps 1,500 of the 2,000 capabilities at scale
    // 1.
    c.selected_for_dashboard = i % 4 != 3;
    // The braces evaluate from left to right, so the order of the leaves is also the order of the
    // picks. The two roles under Or are drawn independently and may turn out to be the same one.
    c.dependency = expr::And{{
        expr::DependencyExpr::leaf(b.documents[pick(docs)].id, true),
        expr::DependencyExpr::leaf(b.technical_dependencies[pick(deps)].id, true),
        expr::DependencyExpr::leaf(b.know_hows[pick(know_hows)].id, false),
        expr::DependencyExpr::leaf(b.digital_assets[pick(assets)].id, true),
        expr::Or{{expr::DependencyExpr::leaf(b.roles[pick(roles)].id, true),
                  expr::DependencyExpr::leaf(b.roles[pick(roles)].id, true)}},
    }};
    b.capabilities.push_back(c);
  }
  const std::size_t proofs = 10000 * static_cast<std::size_t>(scale);
  for (std::size_t i = 0; i < proofs; ++i) {
    types::Proof p;
    p.id = EntityId::generate();
    // Draws 0 to 3 and casts it straight to the enum, so renumbering ProofStatus changes the mix
    // of proofs and with it the work measured.
    p.status = static_cast<ProofStatus>(pick(4));
    p.subject_id = i % 2 == 0 ? b.capabilities[pick(caps)].id : b.technical_dependencies[pick(deps)].id;
    // The id is freshly generated and doesn't point to one of the runs built below.
    if (p.status == ProofStatus::tested) p.exercise_id = EntityId::generate();
    p.observed_at = static_cast<std::int64_t>(1'700'000'000 + pick(100'000'000));
    b.proofs.push_back(p);
  }
  const std::size_t runs = 1000 * static_cast<std::size_t>(scale);
  // Contract i and run i are made together and stay at the same index in their lists; the sheets
  // below rely on that to pair them.
  for (std::size_t i = 0; i < runs; ++i) {
    exercise::ExerciseContract contract;
    contract.id = EntityId::generate();
    contract.capability_id = b.capabilities[pick(caps)].id;
    contract.objective = "Reprendre la mission " + std::to_string(i);
    b.contracts.push_back(contract);
    exercise::ExerciseRun run;
    run.id = EntityId::generate();
    run.contract_id = contract.id;
    run.state = i % 7 == 0 ? exercise::ExerciseRunState::in_progress : exercise::ExerciseRunState::completed;
    run.outcome = exercise::ExerciseOutcome::blank(run.id);
    // The state is held both in the run and in its outcome, so it is copied here to keep the two
    // in agreement.
    run.outcome->run_state = run.state;
    run.outcome->succeeded_mission = i % 2 == 0;
    run.outcome->corrective_actions.push_back(
        exercise::CorrectiveAction{.id = EntityId::generate(), .description = "corriger", .origin = "verifier"});
    b.runs.push_back(run);
  }
  // Must follow the last addition to the bundle's lists, so that the indexes are made from the
  // full lists.
  b.rebuild_indexes();

  const std::size_t sheets = 2000 * static_cast<std::size_t>(scale);
  // There are twice as many sheets as runs at each scale, so the index wraps once: at scale 1,
  // sheets 0 and 1,000 share contract 0 and run 0 and are numbered 1 and 2.
  for (std::size_t i = 0; i < sheets; ++i) {
    exercise::ExerciseSession session;
    session.contract = b.contracts[i % runs];
    session.run = b.runs[i % runs];
    s.sheets.push_back(sheet::MissionSheet::from_session_with_docs(session, "Mission " + std::to_string(i),
                                                                   static_cast<std::uint32_t>(1 + i / runs), {}));
  }
  return s;
}

// Builds each size once and keeps it until the program ends, so repetitions reuse the same data.
// The benchmarks call this before their timed loop, which keeps the building out of the figures.
// Adding a size to a std::map doesn't move the others, so references already given out stay valid.
const Synthetic& dossier(int scale) {
  static std::map<int, Synthetic> cache;
  auto it = cache.find(scale);
  if (it == cache.end()) it = cache.emplace(scale, make_dossier(scale)).first;
  return it->second;
}

void BM_overview(benchmark::State& state) {
  const auto& d = dossier(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(overview::compute_overview(d.bundle));
}

void BM_pack(benchmark::State& state) {
  const auto& d = dossier(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The variable takes the namespace's name, yet pack:: on the next line still finds the
    // namespace, because a lookup before :: ignores variables.
    const auto pack = pack::preview_pack(d.bundle, d.sheets);
    benchmark::DoNotOptimize(pack::pack_markdown(d.bundle, pack, d.sheets));
  }
}

// One iteration writes a note for each of the four acts, so the figure is their sum.
void BM_velisse(benchmark::State& state) {
  const auto& d = dossier(static_cast<int>(state.range(0)));
  // The last capability: the note's lookups walk the whole list to reach it.
  const auto& subject = d.bundle.capabilities.back().id;
  for (auto _ : state) {
    for (auto act : {velisse::VelisseAct::explain, velisse::VelisseAct::compare, velisse::VelisseAct::interview,
                     velisse::VelisseAct::propose}) {
      benchmark::DoNotOptimize(velisse::velisse_note(d.bundle, subject, act, &d.sheets.back()));
    }
  }
}

// Reference: one hashed pass over every identifier of the dossier into a table reserved for
// them all, plainly linear work. How its time grows per doubling shows what the memory
// hierarchy alone adds on this machine; a table grown as it fills would add its rehashing.
void BM_reference_scan(benchmark::State& state) {
  const auto& b = dossier(static_cast<int>(state.range(0))).bundle;
  // Counted before the timed loop, so that only reserving, hashing and inserting are measured.
  std::size_t count = b.runs.size() + b.contracts.size();
  bundle::for_each_entity_list([&](const auto& entry) { count += (b.*entry.list).size(); });
  for (auto _ : state) {
    // Made anew in each iteration, so allocating and freeing the table are part of the time. The
    // keys are views, which spares a string copy per identifier.
    std::unordered_set<std::string_view> ids;
    ids.reserve(count);
    auto add = [&ids](const auto& items) {
      for (const auto& item : items) ids.insert(item.id.view());
    };
    bundle::for_each_entity_list([&](const auto& entry) { add(b.*entry.list); });
    add(b.runs);
    add(b.contracts);
    benchmark::DoNotOptimize(ids.size());
  }
}

// Their growth is a ratio of ratios, which one slow run of the four throws far off: each
// figure is the median of five repetitions.
BENCHMARK(BM_reference_scan)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_overview)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_velisse)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* name : {"BM_reference_scan", "BM_overview", "BM_pack", "BM_velisse"}) {
    // These names must match what the library builds from the function and its Arg, such as
    // BM_pack/2; renaming a benchmark or changing its sizes means changing them here too.
    pairs.emplace_back(std::string(name) + "/2", std::string(name) + "/1");
    pairs.emplace_back(std::string(name) + "/4", std::string(name) + "/2");
  }
  using tessel_bench::Row;
  std::vector<Row> rows = {
      {"docs", "overview, 2,000 capabilities", {"BM_overview/1"}, {}, std::nullopt},
      {"docs", "overview, 8,000 capabilities", {"BM_overview/4"}, {}, std::nullopt},
  };
  // The overview's growth per doubling over the reference pass's own growth in this run.
  for (auto [from, to] : {std::pair{"1", "2"}, std::pair{"2", "4"}}) {
    const std::string o_from = std::string("BM_overview/") + from;
    const std::string o_to = std::string("BM_overview/") + to;
    const std::string r_from = std::string("BM_reference_scan/") + from;
    const std::string r_to = std::string("BM_reference_scan/") + to;
    // Multiplies the first list and divides by the second, which equals one growth over the other.
    // If the overview goes from 10 to 22 ms and the reference from 5 to 10.5 ms, the row gives (22
    // × 5) / (10 × 10.5), about 1.05, within the goal of 1.1.
    rows.push_back({"docs",
                    std::string("overview growth / reference pass growth, ") + from + "x to " + to + "x",
                    {o_to, r_from},
                    {o_from, r_to},
                    1.1});
  }
  // These rows carry no goal; the growth ones are plain ratios, not divided by the reference pass,
  // so about 2 means linear.
  const std::vector<Row> documents = {
      {"docs", "pack preview and Markdown, 2,000 capabilities", {"BM_pack/1"}, {}, std::nullopt},
      {"docs", "pack preview and Markdown, 8,000 capabilities", {"BM_pack/4"}, {}, std::nullopt},
      {"docs", "pack growth, 2x to 4x", {"BM_pack/4"}, {"BM_pack/2"}, std::nullopt},
      {"docs", "Velisse, four notes, 2,000 capabilities", {"BM_velisse/1"}, {}, std::nullopt},
      {"docs", "Velisse, four notes, 8,000 capabilities", {"BM_velisse/4"}, {}, std::nullopt},
      {"docs", "Velisse growth, 2x to 4x", {"BM_velisse/4"}, {"BM_velisse/2"}, std::nullopt},
  };
  rows.insert(rows.end(), documents.begin(), documents.end());
  return tessel_bench::run_with_ratios(argc, argv, std::move(pairs), std::move(rows));
}
