// A benchmark main that prints each measurement beside its floor: a benchmark named "X/floor"
// is the floor of the benchmark named "X", and their ratio is printed after the run.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_command_line.h"

namespace zarvo::bench {

// The table that sets each measurement beside its floor: its header, naming the unit of both
// columns, then one row per measurement.
inline void print_ratio_header(const char* unit) {
  std::printf("\n%-48s %14s %14s %8s\n", "measurement", unit, "floor", "ratio");
}
inline void print_ratio_row(const std::string& name, double value, double floor) {
  std::printf("%-48s %14.3f %14.3f %8.2f\n", name.c_str(), value, floor, value / floor);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that output sent to a file stays plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // A refused run has no time to set beside its floor.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
        // Keyed by the registered name and its arguments, without the suffixes that the
        // iteration count, minimum time or manual timing add.
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        times_[name] = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    print_ratio_header("time");
    for (const auto& [name, time] : times_) {
      const auto floor = times_.find(name + "/floor");
      if (floor == times_.end() || floor->second <= 0) continue;
      print_ratio_row(name, time, floor->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

// Runs the registered benchmarks once benchmark::Initialize has read the command line (as
// bench_command_line.h's reader does), and prints the ratios after them.
inline int run_ratios() {
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// The main of a benchmark that takes only Google Benchmark's options: it refuses any other
// argument (bench_command_line.h) before running anything.
inline int run_with_ratios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  refuse_arguments_left(argc, argv);
  return run_ratios();
}

}  // namespace zarvo::bench
