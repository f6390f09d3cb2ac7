#pragma once

// Console reporter that also prints, at the end, the ratio of each measured benchmark to its
// reference measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tessel_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Each pair: (measured, reference), by benchmark name.
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [measured, reference] : pairs_) {
      auto m = times_.find(measured);
      auto r = times_.find(reference);
      if (m == times_.end() || r == times_.end() || r->second == 0) continue;
      std::printf("ratio %s / %s = %.3f\n", measured.c_str(), reference.c_str(), m->second / r->second);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> times_;
};

inline int run_with_ratios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tessel_bench
