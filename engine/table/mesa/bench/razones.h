// The console report of the table's benchmarks: each run as usual, then every time as a ratio of
// the baseline's (the benchmark whose name starts with `base`), measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace mesa_bench {

class ConRazones : public benchmark::ConsoleReporter {
 public:
  ConRazones(std::string base, std::string titulo) : base_(std::move(base)), titulo_(std::move(titulo)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) tiempos_.emplace_back(r.benchmark_name(), r.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double base = 0;
    for (const auto& [n, t] : tiempos_)
      if (n.rfind(base_, 0) == 0) base = t;
    if (base <= 0) return;
    std::printf("\nrazón contra %s (%.2f ms):\n", titulo_.c_str(), base);
    for (const auto& [n, t] : tiempos_) std::printf("  %-20s %6.2f\n", n.c_str(), t / base);
  }

 private:
  std::string base_, titulo_;
  std::vector<std::pair<std::string, double>> tiempos_;
};

}  // namespace mesa_bench
