// Each command through the dispatcher, on the demo and on a dossier of 100 times the demo, and
// the sequence of calls the page makes right after opening the dossier.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvanti_tessel_lib/dispatcher.hpp"
#include "ratio_reporter.hpp"
#include "synthetic_dossier.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Home {
  fs::path path;
  std::string capability_id;
};

void remove_homes();

// One data home per scale; the 100× one is written before the first demo_open reads it.
const Home& home(int scale) {
  static std::map<int, Home> homes;
  auto it = homes.find(scale);
  if (it != homes.end()) return it->second;
  std::string pattern = (fs::temp_directory_path() / "tessel-commands-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  Home h{pattern, ""};
  const fs::path demo_dir = h.path / "orvanti-tessel" / "demo";
  if (scale == 1) {
    h.capability_id = tessel_core::demo::demo_world().capabilities.at(0).id.str();
  } else {
    auto dossier = tessel_storage::Dossier::create(demo_dir);
    if (!dossier) std::abort();
    const auto bundle = tessel_bench::synthetic(scale);
    if (!tessel_bench::fill_dossier(*dossier, bundle, scale)) std::abort();
    h.capability_id = bundle.capabilities.at(0).id.str();
  }
  if (homes.empty()) std::atexit(remove_homes);
  return homes.emplace(scale, std::move(h)).first->second;
}

void remove_homes() {
  // Only the folders this run made; the slot's connection may still be open, which SQLite allows.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    if (entry.path().filename().string().rfind("tessel-commands-bench-", 0) == 0) fs::remove_all(entry.path(), ec);
  }
}

json call(std::string_view name, const json& args, benchmark::State& state) {
  auto reply = orvanti_tessel_lib::dispatch({name, &args});
  if (!reply || !reply->ok) {
    state.SkipWithError(("command failed: " + std::string(name)).c_str());
    return nullptr;
  }
  return json::parse(reply->json);
}

// Points the data directory at the scale's home and opens its dossier.
const Home& open_scale(benchmark::State& state) {
  const Home& h = home(static_cast<int>(state.range(0)));
  setenv("XDG_DATA_HOME", h.path.c_str(), 1);
  call("demo_open", json::object(), state);
  return h;
}

struct Command {
  const char* name;
  json (*args)(const Home&);
};

const Command kCommands[] = {
    {"overview", [](const Home&) { return json::object(); }},
    {"capability_list", [](const Home&) { return json::object(); }},
    {"eval_capability", [](const Home& h) { return json{{"id", h.capability_id}, {"scenario", "missing_role"}}; }},
    {"graph_for_capability", [](const Home& h) { return json{{"id", h.capability_id}}; }},
    {"velisse_explain", [](const Home& h) { return json{{"subject_id", h.capability_id}, {"act", "explain"}}; }},
    {"mission_sheet", [](const Home& h) { return json{{"capability_id", h.capability_id}}; }},
    {"transmission_preview", [](const Home&) { return json::object(); }},
    {"exercise_list", [](const Home&) { return json::object(); }},
    {"dossier_status", [](const Home&) { return json::object(); }},
    {"demo_open", [](const Home&) { return json::object(); }},
};

void BM_Command(benchmark::State& state, const Command& command) {
  const Home& h = open_scale(state);
  const json args = command.args(h);
  for (auto _ : state) {
    auto reply = orvanti_tessel_lib::dispatch({command.name, &args});
    benchmark::DoNotOptimize(reply);
  }
}

// Signals accumulate on one run, so this one runs a fixed number of times.
void BM_ExerciseSignal(benchmark::State& state) {
  const Home& h = open_scale(state);
  json session = call("exercise_draft_start", {{"capability_id", h.capability_id}}, state);
  if (session.is_null()) return;
  const json args = {{"run_id", session["run"]["id"]}, {"kind", "cannot_find_info"}, {"note", "où est la clé ?"}};
  for (auto _ : state) {
    auto reply = orvanti_tessel_lib::dispatch({"exercise_signal", &args});
    benchmark::DoNotOptimize(reply);
  }
}

void BM_OpeningSequence(benchmark::State& state) {
  const Home& h = open_scale(state);
  const json none = json::object();
  const json id = {{"id", h.capability_id}};
  const json eval = {{"id", h.capability_id}, {"scenario", "current"}};
  const json note = {{"subject_id", h.capability_id}};
  const std::pair<const char*, const json*> sequence[] = {
      {"demo_open", &none},       {"overview", &none},         {"exercise_list", &none},
      {"transmission_preview", &none}, {"capability_list", &none}, {"graph_for_capability", &id},
      {"eval_capability", &eval}, {"velisse_explain", &note},
  };
  for (auto _ : state) {
    for (const auto& [name, args] : sequence) {
      auto reply = orvanti_tessel_lib::dispatch({name, args});
      benchmark::DoNotOptimize(reply);
    }
  }
}

const int kRegistered = [] {
  for (const auto& command : kCommands) {
    benchmark::RegisterBenchmark((std::string("BM_") + command.name).c_str(), BM_Command, command)
        ->Arg(1)
        ->Arg(100)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

BENCHMARK(BM_ExerciseSignal)->Arg(1)->Arg(100)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpeningSequence)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return tessel_bench::run_with_ratios(
      argc, argv, {},
      {
          {"opening sequence (demo_open, then the page's calls), 100x", {"BM_OpeningSequence/100"}, {}, 300},
          {"demo_open reply, 100x", {"BM_demo_open/100"}, {}, 40},
          {"exercise_list reply, 100x", {"BM_exercise_list/100"}, {}, 40},
      });
}
