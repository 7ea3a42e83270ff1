// The programs that a process benchmark sets beside each other, the build's `zarvo` first, and the
// order it runs them in: each run takes every shape of work in turn, and every program once for
// each shape, in an order turned round from one run to the next, so that what else the machine
// does falls on all alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench_command_line.h"

namespace zarvo::bench {

// A program the benchmark runs: the build's, another build, or the build's with one more
// environment variable.
struct Program {
  std::string label;
  std::string path;
  std::string variable;  // NAME=VALUE added to its environment, or empty
};

// The program at `path`, named by its path, as --against=PATH gives it. Throws
// std::invalid_argument, naming the option, when nothing there can run.
inline Program against(std::string_view path) {
  const std::string program = runnable_program("--against", path);
  return {program, program, ""};
}

// Prints what each program is, one line each: its label and its path, with the variable added to
// its environment; a program named by its path (as --against=PATH gives it) is its path alone.
inline void print_programs(const std::vector<Program>& programs) {
  for (const auto& program : programs) {
    if (program.label != program.path) std::printf("%s: ", program.label.c_str());
    std::printf("%s%s%s\n", program.path.c_str(), program.variable.empty() ? "" : " with ",
                program.variable.c_str());
  }
}

// results[s][p]: the runs of shape s by program p, in the order they ran.
template <class Measurement>
using RunsInTurn = std::vector<std::vector<std::vector<Measurement>>>;

// Runs measure(run, shape, program), the run counted from 1, `runs` times for every shape and
// every program, in turn.
template <class Measurement, class Measure>
RunsInTurn<Measurement> run_in_turn(int runs, std::size_t shapes, std::size_t programs,
                                    Measure measure) {
  RunsInTurn<Measurement> results(shapes, std::vector<std::vector<Measurement>>(programs));
  for (int r = 1; r <= runs; ++r) {
    for (std::size_t s = 0; s < shapes; ++s) {
      for (std::size_t i = 0; i < programs; ++i) {
        const std::size_t p = (i + static_cast<std::size_t>(r) - 1) % programs;
        results[s][p].push_back(measure(r, s, p));
      }
    }
  }
  return results;
}

// The width of a table's program column, which holds the longest label.
inline int label_width(const std::vector<Program>& programs) {
  int width = 8;
  for (const auto& program : programs) {
    width = std::max(width, static_cast<int>(program.label.size()));
  }
  return width;
}

// The rows of one shape's table: row(label, run, measurement) for every run of every program,
// the run named "1", "2" and so on, then "median" with median(runs).
template <class Measurement, class Median, class Row>
void each_row(const std::vector<Program>& programs,
              const std::vector<std::vector<Measurement>>& shape_runs, Median median, Row row) {
  for (std::size_t p = 0; p < programs.size(); ++p) {
    for (std::size_t r = 0; r < shape_runs[p].size(); ++r) {
      row(programs[p].label, std::to_string(r + 1), shape_runs[p][r]);
    }
    row(programs[p].label, std::string("median"), median(shape_runs[p]));
  }
}

}  // namespace zarvo::bench
