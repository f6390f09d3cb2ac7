// Each of the seventeen commands through the dispatcher, on the demo and on a dossier of 100 times
// the demo, the sequence of calls the page makes right after opening the dossier, and
// `demo_open` as the first call of a fresh process (the call users meet first).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvanti_tessel_lib/allocator.hpp"
#include "orvanti_tessel_lib/dispatcher.hpp"
#include "ratio_reporter.hpp"
#include "synthetic_dossier.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The folders this run made; another run of this program may be using folders of its own.
std::vector<fs::path>& made_folders() {
  static std::vector<fs::path> folders;
  return folders;
}

void remove_folders() {
  // The slot's connection may still be open, which SQLite allows.
  std::error_code ec;
  for (const auto& folder : made_folders()) fs::remove_all(folder, ec);
}

fs::path new_folder() {
  std::string pattern = (fs::temp_directory_path() / "tessel-commands-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  if (made_folders().empty()) std::atexit(remove_folders);
  made_folders().emplace_back(pattern);
  return pattern;
}

fs::path demo_dir(const fs::path& data_home) { return data_home / "orvanti-tessel" / "demo"; }

// A data home whose dossier is closed and never handed to the commands: the source of the copies.
struct Template {
  fs::path data_home;
  std::string capability_id;  // the one the page selects first
};

const Template& pristine(int scale) {
  static std::map<int, Template> templates;
  auto it = templates.find(scale);
  if (it != templates.end()) return it->second;
  Template t{new_folder(), ""};
  {
    auto dossier = tessel_storage::Dossier::create(demo_dir(t.data_home));
    if (!dossier) std::abort();
    if (scale == 1) {
      if (!dossier->seed_atelier_corvel()) std::abort();
    } else if (!tessel_bench::fill_dossier(*dossier, tessel_bench::synthetic(scale), scale)) {
      std::abort();
    }
  }  // closing the last connection folds the write-ahead log into the database file
  return templates.emplace(scale, std::move(t)).first->second;
}

// A fresh copy of the scale's dossier, for a benchmark that writes into it.
fs::path copy_of(int scale) {
  const fs::path home = new_folder();
  fs::create_directories(demo_dir(home));
  const char* file = tessel_storage::Dossier::database_file_name;
  fs::copy_file(demo_dir(pristine(scale).data_home) / file, demo_dir(home) / file);
  return home;
}

// The copy that the benchmarks which only read share.
const fs::path& shared_copy(int scale) {
  static std::map<int, fs::path> copies;
  auto it = copies.find(scale);
  if (it == copies.end()) it = copies.emplace(scale, copy_of(scale)).first;
  return it->second;
}

json call(std::string_view name, const json& args, benchmark::State& state) {
  auto reply = orvanti_tessel_lib::dispatch({name, &args});
  if (!reply || !reply->ok) {
    state.SkipWithError(("command failed: " + std::string(name)).c_str());
    return nullptr;
  }
  return json::parse(reply->json);
}

// The window and the front door keep freed memory for the next call (a setting at their start);
// the benchmarks run so too, except the few marked "default allocator", which are registered
// first, so that they run before the setting is made, and show what it brings.
enum class Allocator { as_the_executables, glibc_default };

// Points the data directory at `data_home`, opens its dossier as the page does and gives the
// capability the page selects first: the first mission of the overview whose name holds
// "publier" (the page's primary decision), else the first capability.
std::string open_home(const fs::path& data_home, benchmark::State& state,
                      Allocator allocator = Allocator::as_the_executables) {
  if (allocator == Allocator::as_the_executables) orvanti_tessel_lib::keep_freed_memory_for_reuse();
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  call("demo_open", json::object(), state);
  const json overview = call("overview", json::object(), state);
  if (overview.is_object()) {
    for (const auto& mission : overview.value("capabilities", json::array())) {
      std::string name = mission.value("name", "");
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (name.find("publier") != std::string::npos) return mission.at("id").get<std::string>();
    }
  }
  const json capabilities = call("capability_list", json::object(), state);
  if (!capabilities.is_array() || capabilities.empty()) {
    state.SkipWithError("no capability");
    return {};
  }
  return capabilities.at(0).at("id").get<std::string>();
}

int scale_of(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

struct ReadCommand {
  const char* name;
  json (*args)(const std::string& capability_id);
};

// The commands that leave the dossier as it was (the export rewrites the same pack file).
const ReadCommand kReadCommands[] = {
    {"dossier_status", [](const std::string&) { return json::object(); }},
    {"demo_open", [](const std::string&) { return json::object(); }},
    {"overview", [](const std::string&) { return json::object(); }},
    {"capability_list", [](const std::string&) { return json::object(); }},
    {"eval_capability", [](const std::string& id) { return json{{"id", id}, {"scenario", "missing_role"}}; }},
    {"graph_for_capability", [](const std::string& id) { return json{{"id", id}}; }},
    {"velisse_explain", [](const std::string& id) { return json{{"subject_id", id}, {"act", "explain"}}; }},
    {"mission_sheet", [](const std::string& id) { return json{{"capability_id", id}}; }},
    {"transmission_preview", [](const std::string&) { return json::object(); }},
    {"transmission_export", [](const std::string&) { return json::object(); }},
    {"exercise_list", [](const std::string&) { return json::object(); }},
};

void BM_Command(benchmark::State& state, const ReadCommand& command, Allocator allocator) {
  const std::string capability_id = open_home(shared_copy(scale_of(state)), state, allocator);
  const json args = command.args(capability_id);
  for (auto _ : state) {
    auto reply = orvanti_tessel_lib::dispatch({command.name, &args});
    if (!reply || !reply->ok) state.SkipWithError(command.name);
    benchmark::DoNotOptimize(reply);
  }
}

// The page's calls after `demo_open` on a first opening, in its order (no sheet yet: the page
// knows no capability before `capability_list`).
void BM_OpeningSequence(benchmark::State& state, Allocator allocator) {
  const std::string capability_id = open_home(shared_copy(scale_of(state)), state, allocator);
  const json none = json::object();
  const json id = {{"id", capability_id}};
  const json eval = {{"id", capability_id}, {"scenario", "current"}};
  const json note = {{"subject_id", capability_id}, {"act", "explain"}};
  const std::pair<const char*, const json*> sequence[] = {
      {"demo_open", &none},       {"overview", &none},
      {"exercise_list", &none},   {"transmission_preview", &none},
      {"capability_list", &none}, {"graph_for_capability", &id},
      {"eval_capability", &eval}, {"velisse_explain", &note},
  };
  for (auto _ : state) {
    for (const auto& [name, args] : sequence) {
      auto reply = orvanti_tessel_lib::dispatch({name, args});
      if (!reply || !reply->ok) state.SkipWithError(name);
      benchmark::DoNotOptimize(reply);
    }
  }
}

// This program run again as `commands_bench --first-demo-open DATA_HOME` times one `demo_open`
// as the first call of its fresh process and prints the milliseconds.
constexpr std::string_view kFirstDemoOpen = "--first-demo-open";

int first_demo_open(const char* data_home) {
  orvanti_tessel_lib::keep_freed_memory_for_reuse();  // as the executables do first
  setenv("XDG_DATA_HOME", data_home, 1);
  const json none = json::object();
  const auto start = std::chrono::steady_clock::now();
  auto reply = orvanti_tessel_lib::dispatch({"demo_open", &none});
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (!reply || !reply->ok) return 1;
  std::printf("%.6f\n", took.count());
  return 0;
}

// Each iteration starts this program afresh on the shared copy; the time is the call's alone,
// without the process's start.
void BM_demo_open_first_call(benchmark::State& state) {
  const std::string command = fs::read_symlink("/proc/self/exe").string() + " " + std::string(kFirstDemoOpen) + " '" +
                              shared_copy(scale_of(state)).string() + "'";
  for (auto _ : state) {
    FILE* child = popen(command.c_str(), "r");
    double ms = -1;
    if (child == nullptr || std::fscanf(child, "%lf", &ms) != 1 || pclose(child) != 0 || ms < 0) {
      state.SkipWithError("the fresh process did not answer demo_open");
      return;
    }
    state.SetIterationTime(ms / 1e3);
  }
}

// The exercise commands write: each runs on its own copy of the dossier, a fixed number of
// times, and the steps that bring a run into the state the command needs are not timed.
class Exercises {
 public:
  explicit Exercises(benchmark::State& state)
      : state_(state), capability_id_(open_home(copy_of(scale_of(state)), state)) {}

  // A new run of the capability, in progress.
  std::string start() { return call("exercise_draft_start", {{"capability_id", capability_id_}}, state_)["run"]["id"]; }
  json interrupt(const std::string& run_id) {
    return call("exercise_interrupt", {{"run_id", run_id}, {"reason", "le relais doit partir"}}, state_);
  }
  const std::string& capability_id() const { return capability_id_; }

 private:
  benchmark::State& state_;
  std::string capability_id_;
};

// Times `command` with the arguments `prepare` gives for each call; `after` runs untimed.
template <class Prepare, class After>
void timed_calls(benchmark::State& state, const char* command, Prepare prepare, After after) {
  for (auto _ : state) {
    state.PauseTiming();
    const json args = prepare();
    state.ResumeTiming();
    auto reply = orvanti_tessel_lib::dispatch({command, &args});
    state.PauseTiming();
    if (!reply || !reply->ok) {
      state.SkipWithError(command);
      state.ResumeTiming();
      return;
    }
    after(json::parse(reply->json));
    state.ResumeTiming();
  }
}

void BM_exercise_draft_start(benchmark::State& state) {
  Exercises x(state);
  timed_calls(
      state, "exercise_draft_start", [&] { return json{{"capability_id", x.capability_id()}}; },
      [&](const json& session) { x.interrupt(session["run"]["id"]); });  // so that the next call drafts anew
}

void BM_exercise_signal(benchmark::State& state) {
  Exercises x(state);
  const std::string run_id = x.start();
  const json args = {{"run_id", run_id}, {"kind", "cannot_find_info"}, {"note", "où est la clé ?"}};
  timed_calls(state, "exercise_signal", [&] { return args; }, [](const json&) {});
}

void BM_exercise_interrupt(benchmark::State& state) {
  Exercises x(state);
  timed_calls(
      state, "exercise_interrupt", [&] { return json{{"run_id", x.start()}, {"reason", "le relais doit partir"}}; },
      [](const json&) {});
}

void BM_exercise_resume(benchmark::State& state) {
  Exercises x(state);
  const std::string run_id = x.start();
  timed_calls(
      state, "exercise_resume",
      [&] {
        x.interrupt(run_id);
        return json{{"run_id", run_id}};
      },
      [](const json&) {});
}

void BM_exercise_complete(benchmark::State& state) {
  Exercises x(state);
  timed_calls(
      state, "exercise_complete",
      [&] {
        return json{{"run_id", x.start()}, {"succeeded", true}, {"verifier_note", "Reprise faite avec la fiche."}};
      },
      [](const json&) {});
}

void BM_exercise_retry(benchmark::State& state) {
  Exercises x(state);
  timed_calls(
      state, "exercise_retry",
      [&] {
        const std::string run_id = x.start();
        x.interrupt(run_id);
        return json{{"run_id", run_id}, {"situation", "avec la fiche mise à jour"}};
      },
      [&](const json& session) { x.interrupt(session["run"]["id"]); });
}

// Each write adds to the dossier, so that these run a fixed, small number of times.
constexpr int kWrites = 30;
// Each first call is a process started afresh.
constexpr int kFreshProcesses = 20;

// The largest replies at 100x under glibc's default settings; these come first (see Allocator).
constexpr const char* kDefaultAllocatorCommands[] = {"demo_open", "exercise_list"};

const int kRegistered = [] {
  for (const auto& command : kReadCommands) {
    if (std::find(std::begin(kDefaultAllocatorCommands), std::end(kDefaultAllocatorCommands),
                  std::string_view(command.name)) == std::end(kDefaultAllocatorCommands)) {
      continue;
    }
    benchmark::RegisterBenchmark((std::string("BM_default_allocator_") + command.name).c_str(), BM_Command, command,
                                 Allocator::glibc_default)
        ->Arg(100)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_default_allocator_OpeningSequence", BM_OpeningSequence, Allocator::glibc_default)
      ->Arg(100)
      ->Unit(benchmark::kMillisecond);
  // The figures with goals: the median of five repetitions, which one slowed window of this
  // shared machine does not move.
  for (const auto& command : kReadCommands) {
    benchmark::RegisterBenchmark((std::string("BM_") + command.name).c_str(), BM_Command, command,
                                 Allocator::as_the_executables)
        ->Arg(1)
        ->Arg(100)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_OpeningSequence", BM_OpeningSequence, Allocator::as_the_executables)
      ->Arg(1)
      ->Arg(100)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_demo_open_first_call", BM_demo_open_first_call)
      ->Arg(1)
      ->Arg(100)
      ->Iterations(kFreshProcesses)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  const std::pair<const char*, void (*)(benchmark::State&)> writes[] = {
      {"BM_exercise_draft_start", BM_exercise_draft_start}, {"BM_exercise_signal", BM_exercise_signal},
      {"BM_exercise_interrupt", BM_exercise_interrupt},     {"BM_exercise_resume", BM_exercise_resume},
      {"BM_exercise_complete", BM_exercise_complete},       {"BM_exercise_retry", BM_exercise_retry},
  };
  for (const auto& [name, function] : writes) {
    benchmark::RegisterBenchmark(name, function)->Arg(1)->Arg(100)->Iterations(kWrites)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

// The seventeen commands in the order of the dispatcher's table.
constexpr const char* kAllCommands[] = {
    "overview",        "capability_list",      "eval_capability",     "graph_for_capability", "velisse_explain",
    "mission_sheet",   "transmission_preview", "transmission_export", "dossier_status",       "demo_open",
    "exercise_list",   "exercise_draft_start", "exercise_signal",     "exercise_complete",    "exercise_interrupt",
    "exercise_resume", "exercise_retry",
};

// Goals written for the replies at 100 times the demo.
std::optional<double> goal_at_100x(std::string_view command) {
  if (command == "demo_open" || command == "exercise_list") return 40;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && argv[1] == kFirstDemoOpen) return first_demo_open(argv[2]);
  using tessel_bench::Row;
  std::vector<Row> rows = {
      {"opening",
       "opening sequence (demo_open, then the page's calls), demo",
       {"BM_OpeningSequence/1"},
       {},
       std::nullopt},
      {"opening", "opening sequence (demo_open, then the page's calls), 100x", {"BM_OpeningSequence/100"}, {}, 300},
      {"opening",
       "opening sequence, 100x, glibc's default allocator settings",
       {"BM_default_allocator_OpeningSequence/100"},
       {},
       std::nullopt},
  };
  for (const char* scale : {"1", "100"}) {
    const bool demo = std::string_view(scale) == "1";
    rows.push_back({"opening",
                    std::string("demo_open as the first call of a fresh process, ") + (demo ? "demo" : "100x"),
                    {std::string("BM_demo_open_first_call/") + scale +
                     "/iterations:" + std::to_string(kFreshProcesses) + "/manual_time"},
                    {},
                    demo ? std::nullopt : std::optional<double>(60)});
  }
  for (const char* command : kDefaultAllocatorCommands) {
    rows.push_back({"commands",
                    std::string(command) + ", 100x, glibc's default allocator settings",
                    {std::string("BM_default_allocator_") + command + "/100"},
                    {},
                    std::nullopt});
  }
  for (const char* command : kAllCommands) {
    const std::string bench = std::string("BM_") + command;
    const std::string_view name = command;
    const std::string suffix =
        name.starts_with("exercise_") && name != "exercise_list" ? "/iterations:" + std::to_string(kWrites) : "";
    rows.push_back({"commands", std::string(command) + ", demo", {bench + "/1" + suffix}, {}, std::nullopt});
    rows.push_back({"commands", std::string(command) + ", 100x", {bench + "/100" + suffix}, {}, goal_at_100x(command)});
  }
  return tessel_bench::run_with_ratios(argc, argv, {}, std::move(rows));
}
