#pragma once

// Console reporter that also prints, at the end, the ratio of each measured benchmark to its
// reference measured in the same run, and one `row |` line per figure of the performance table
// (scripts/bench_table.sh turns the rows of every program into that table).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessel_bench {

// One figure of the table: the product of the times of `over` divided by that of `under`; a time
// in `unit` ("ms" or "µs") when `under` is empty, else a plain ratio ("x"). A time is a
// benchmark's, by name, or one of its counters in milliseconds, as BENCHMARK@COUNTER_ms. `limit`
// is the goal the figure must stay within, when a goal is written for it.
struct Row {
  std::string section;
  std::string label;
  std::vector<std::string> over;
  std::vector<std::string> under;
  std::optional<double> limit;
  std::string unit = "ms";
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Each pair: (measured, reference), by benchmark name.
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs, std::vector<Row> rows)
      : pairs_(std::move(pairs)), rows_(std::move(rows)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // With --benchmark_repetitions the figure is the repetitions' median, which comes after them.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // Known by the same name with repetitions set in the program or on the command line.
      benchmark::BenchmarkName unrepeated = run.run_name;
      unrepeated.repetitions.clear();
      const std::string name = unrepeated.str();
      times_ms_[name] = run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      // A counter NAME_ms is a second time measured by the same run, known as BENCHMARK@NAME_ms.
      for (const auto& [counter_name, counter] : run.counters) {
        if (counter_name.ends_with("_ms")) times_ms_[name + "@" + counter_name] = counter.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [measured, reference] : pairs_) {
      auto m = times_ms_.find(measured);
      auto r = times_ms_.find(reference);
      if (m == times_ms_.end() || r == times_ms_.end() || r->second == 0) continue;
      std::printf("ratio %s / %s = %.3f\n", measured.c_str(), reference.c_str(), m->second / r->second);
    }
    for (const auto& row : rows_) {
      auto figure = value(row);
      if (!figure) continue;  // filtered out of this run
      const bool ratio = !row.under.empty();
      const char* unit = ratio ? "x" : row.unit.c_str();
      if (!ratio && row.unit == "µs") *figure *= 1e3;
      const std::string limit = row.limit ? format(*row.limit) : "-";
      std::printf("row | %s | %s | %s | %s | %s | %s\n", row.section.c_str(), row.label.c_str(),
                  format(*figure).c_str(), unit, limit.c_str(), detail(row).c_str());
    }
    std::fflush(stdout);
  }

 private:
  static std::string format(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", x);
    return text;
  }

  std::optional<double> value(const Row& row) const {
    double figure = 1;
    for (const auto& name : row.over) {
      auto it = times_ms_.find(name);
      if (it == times_ms_.end()) return std::nullopt;
      figure *= it->second;
    }
    for (const auto& name : row.under) {
      auto it = times_ms_.find(name);
      if (it == times_ms_.end() || it->second == 0) return std::nullopt;
      figure /= it->second;
    }
    return figure;
  }

  // The benchmarks behind the figure, with their times when the figure is a ratio of them.
  std::string detail(const Row& row) const {
    std::string text;
    auto add = [&](const std::string& name) {
      if (!text.empty()) text += ", ";
      text += "`" + name + "`";
      if (!row.under.empty()) text += " " + format(times_ms_.at(name)) + " ms";
    };
    for (const auto& name : row.over) add(name);
    for (const auto& name : row.under) add(name);
    return text;
  }

  std::vector<std::pair<std::string, std::string>> pairs_;
  std::vector<Row> rows_;
  std::map<std::string, double> times_ms_;
};

inline int run_with_ratios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs,
                           std::vector<Row> rows = {}) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(pairs), std::move(rows));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tessel_bench
