// The dossier is loaded whole by every command: load_bundle on synthetic dossiers of 1, 10 and
// 100 times the demo, against a bare loop that only steps through the same rows (the floor
// that no reader of these statements can beat), the two taken in turn in one loop; and the save
// of one 20-event exercise session. They run with the C allocator set as the executables set
// it, except the load rows marked "default allocator", which run first, before the setting is
// made.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "orvanti_tessel_lib/allocator.hpp"
#include "ratio_reporter.hpp"
#include "synthetic_dossier.hpp"
#include "tessel_core/demo.hpp"
#include "tessel_core/entity_lists.hpp"
#include "tessel_storage/dossier.hpp"
#include "tessel_test/dossier_connection.hpp"

namespace fs = std::filesystem;
namespace ex = tessel_core::exercise;
namespace st = tessel_storage;
using tessel_core::EntityId;
using tessel_core::bundle::DemoBundle;
using tessel_core::json::Value;

namespace {

struct Fixture {
  fs::path dir;
  std::unique_ptr<st::Dossier> dossier;
  ex::ExerciseSession session;  // stored; saved again by the session benchmark
  std::size_t rows = 0;
};

Fixture& fixture(int scale) {
  static std::map<int, std::unique_ptr<Fixture>> fixtures;
  auto& slot = fixtures[scale];
  if (slot) return *slot;
  slot = std::make_unique<Fixture>();
  std::string pattern = (fs::temp_directory_path() / "tessel-storage-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  slot->dir = pattern;
  auto created = st::Dossier::create(slot->dir / "dossier");
  if (!created) std::abort();
  slot->dossier = std::make_unique<st::Dossier>(std::move(*created));
  const DemoBundle b = tessel_bench::synthetic(scale);
  if (!tessel_bench::fill_dossier(*slot->dossier, b, scale)) std::abort();
  slot->session = ex::ExerciseSession{b.contracts.back(), b.runs.back(), {}, std::nullopt};
  for (const auto& e : b.events) {
    if (e.run_id == slot->session.run.id) slot->session.events.push_back(e);
  }
  slot->rows = 1 + b.links.size() + b.contracts.size() + b.runs.size() + b.events.size();
  tessel_core::bundle::for_each_entity_list([&](const auto& entry) { slot->rows += (b.*entry.list).size(); });
  static const bool cleanup_registered = [] {
    std::atexit([] {
      for (auto& [unused, f] : fixtures) {
        if (!f) continue;
        f->dossier.reset();
        std::error_code ec;
        fs::remove_all(f->dir, ec);
      }
    });
    return true;
  }();
  static_cast<void>(cleanup_registered);
  return *slot;
}

void load_bundle_rounds(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto b = f.dossier->load_bundle();
    if (!b) state.SkipWithError(b.error().text().c_str());
    benchmark::DoNotOptimize(b);
  }
  state.counters["rows"] = static_cast<double>(f.rows);
}

void BM_default_allocator_LoadBundle(benchmark::State& state) { load_bundle_rounds(state); }

// The same six statements, each row stepped over and nothing read.
std::size_t step_floor(sqlite3* db) {
  static constexpr const char* statements[] = {
      "SELECT id, name, created_at FROM organizations LIMIT 1",
      "SELECT kind, payload_json FROM entities ORDER BY created_at, id",
      "SELECT id, organization_id, src_id, dst_id, rel_type, status, note, created_at FROM links ORDER BY rowid",
      "SELECT body_json FROM exercise_contracts ORDER BY created_at",
      "SELECT id, contract_id, organization_id, state, outcome_json, started_at, ended_at FROM exercise_runs "
      "ORDER BY rowid",
      "SELECT id, run_id, lane, at, payload_json FROM exercise_events ORDER BY at, id",
  };
  std::size_t rows = 0;
  for (const char* sql : statements) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
    sqlite3_finalize(stmt);
  }
  return rows;
}

// One load and one pass of the floor per iteration, in turn (which goes first alternates), so
// that both meet the same state of a machine whose speed moves. The time is the load's; the
// counter floor_ms is the floor's mean over the same iterations.
void BM_LoadBundleAndFloor(benchmark::State& state) {
  orvanti_tessel_lib::keep_freed_memory_for_reuse();
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  sqlite3* db = tessel_storage::DossierConnection::of(*f.dossier).handle();
  using Clock = std::chrono::steady_clock;
  auto load = [&] {
    auto b = f.dossier->load_bundle();
    if (!b) state.SkipWithError(b.error().text().c_str());
    benchmark::DoNotOptimize(b);
  };
  auto floor = [&] { benchmark::DoNotOptimize(step_floor(db)); };
  std::chrono::duration<double> floor_total{};
  bool load_first = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    load_first ? load() : floor();
    const auto t1 = Clock::now();
    load_first ? floor() : load();
    const auto t2 = Clock::now();
    const std::chrono::duration<double> first = t1 - t0;
    const std::chrono::duration<double> second = t2 - t1;
    state.SetIterationTime(load_first ? first.count() : second.count());
    floor_total += load_first ? second : first;
    load_first = !load_first;
  }
  state.counters["floor_ms"] = floor_total.count() * 1e3 / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(f.rows);
}

void BM_PersistSession20(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!f.dossier->persist_session(f.session)) state.SkipWithError("persist_session failed");
  }
}

void BM_ListSessions(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto sessions = f.dossier->list_sessions();
    if (!sessions) state.SkipWithError(sessions.error().text().c_str());
    benchmark::DoNotOptimize(sessions);
  }
}

BENCHMARK(BM_default_allocator_LoadBundle)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBundleAndFloor)->Arg(1)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PersistSession20)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListSessions)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<tessel_bench::Row> rows;
  for (const char* scale : {"1", "10", "100"}) {
    const std::string both = std::string("BM_LoadBundleAndFloor/") + scale + "/manual_time";
    rows.push_back({"storage",
                    std::string("load_bundle / step-only floor, in turn, ") + scale + "x",
                    {both},
                    {both + "@floor_ms"},
                    2.0});
  }
  for (const char* scale : {"10", "100"}) {
    rows.push_back({"storage",
                    std::string("load_bundle, default allocator, ") + scale + "x",
                    {std::string("BM_default_allocator_LoadBundle/") + scale},
                    {},
                    std::nullopt});
  }
  rows.push_back(
      {"storage", "save of one 20-event session, 100x", {"BM_PersistSession20/100/real_time"}, {}, std::nullopt});
  rows.push_back({"storage", "list_sessions, 100x", {"BM_ListSessions/100"}, {}, std::nullopt});
  return tessel_bench::run_with_ratios(argc, argv, {}, std::move(rows));
}
