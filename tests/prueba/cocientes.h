// A benchmark's ratios against the baselines measured in the same run: the console reporter keeps
// every run's real time per iteration by name, and once all have run hands them to the program's
// own printing, which asks for each ratio it knows by the two names.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace prueba {

class Cocientes : public benchmark::ConsoleReporter {
 public:
  using Final = std::function<void(const Cocientes&)>;
  explicit Cocientes(Final final) : final_(std::move(final)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) t_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    final_(*this);
  }

  // a / b, when both ran and b took some time.
  std::optional<double> razon(const std::string& a, const std::string& b) const {
    const auto ia = t_.find(a), ib = t_.find(b);
    if (ia == t_.end() || ib == t_.end() || ib->second <= 0) return std::nullopt;
    return ia->second / ib->second;
  }

 private:
  Final final_;
  std::map<std::string, double> t_;
};

// Runs the benchmarks given on the command line with a `Cocientes` reporter.
inline int correr_con_cocientes(int argc, char** argv, Cocientes::Final final) {
  benchmark::Initialize(&argc, argv);
  Cocientes r(std::move(final));
  benchmark::RunSpecifiedBenchmarks(&r);
  benchmark::Shutdown();
  return 0;
}

}  // namespace prueba
