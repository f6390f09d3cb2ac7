#pragma once

// Console reporter that also prints, at the end, the ratio of each measured benchmark to its
// reference measured in the same run, and each goal of the program with its figure, its limit
// and their ratio. `make bench` gathers the goal lines of every program at the end of its run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessel_bench {

// A figure and the limit it must stay within: the product of the times of `over` divided by
// that of `under`, in milliseconds when `under` is empty, else a plain ratio.
struct Goal {
  std::string label;
  std::vector<std::string> over;
  std::vector<std::string> under;
  double limit;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Each pair: (measured, reference), by benchmark name.
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs, std::vector<Goal> goals)
      : pairs_(std::move(pairs)), goals_(std::move(goals)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      times_ms_[run.benchmark_name()] = run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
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
    for (const auto& goal : goals_) {
      auto figure = value(goal);
      if (!figure) continue;  // filtered out of this run
      const bool absolute = goal.under.empty();
      std::printf("goal | %-52s | %9.2f%s | goal <= %g%s | ratio %.2f | %s\n", goal.label.c_str(), *figure,
                  absolute ? " ms" : " x ", goal.limit, absolute ? " ms" : "x", *figure / goal.limit,
                  *figure <= goal.limit ? "met" : "NOT MET");
    }
    std::fflush(stdout);
  }

 private:
  std::optional<double> value(const Goal& goal) const {
    double figure = 1;
    for (const auto& name : goal.over) {
      auto it = times_ms_.find(name);
      if (it == times_ms_.end()) return std::nullopt;
      figure *= it->second;
    }
    for (const auto& name : goal.under) {
      auto it = times_ms_.find(name);
      if (it == times_ms_.end() || it->second == 0) return std::nullopt;
      figure /= it->second;
    }
    return figure;
  }

  std::vector<std::pair<std::string, std::string>> pairs_;
  std::vector<Goal> goals_;
  std::map<std::string, double> times_ms_;
};

inline int run_with_ratios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs,
                           std::vector<Goal> goals = {}) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(pairs), std::move(goals));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tessel_bench
