// The command line of the benchmarks on the generated index: the options each takes, the usage
// that --help prints, and the refusal of any option it does not know, all read before anything is
// generated, so that a mistyped option costs nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "generated_index.h"

namespace zarvo::bench {

// An option given as NAME=VALUE.
struct BenchOption {
  std::string name;   // with its dashes: "--runs"
  std::string value;  // what VALUE stands for in the usage: "N"
  std::string help;   // what it does, one line
  // Takes VALUE; throws std::invalid_argument, whose text names the option, on a bad one.
  std::function<void(std::string_view value)> read;
};

struct BenchCommandLine {
  std::string about;  // what the benchmark measures, for the usage
  std::vector<BenchOption> options;
  // Whether Google Benchmark's own --benchmark_* options are taken as well.
  bool google_benchmark = false;
  IndexSettingNames index = kGeneratedIndexSettings;
};

// Reads the benchmark's options and the generated index's (--documents=N, --index-dir=DIR, each
// over its environment variable) from the arguments, then, for a Google Benchmark program, lets
// benchmark::Initialize take its own. --help prints the usage on standard output and exits with
// status 0; an option that nothing took, or a bad value, is one line on standard error naming it
// and exits with status 2. Leaves only the program's name in the arguments.
GeneratedIndexConfig read_command_line(int& argc, char** argv, const BenchCommandLine& line);

// Refuses the first argument left after the program's name, as read_command_line refuses one: one
// line on standard error naming it, and exit status 2. For a Google Benchmark program that takes
// no options of its own, once benchmark::Initialize has taken its --benchmark_* options.
void refuse_arguments_left(int argc, char** argv);

// VALUE of `option`: a positive whole number with nothing after it. Throws std::invalid_argument
// naming the option.
std::uint64_t positive_number(std::string_view option, std::string_view value);

// VALUE of `option`, the path of another program to run: a file that exists and that this process
// may execute. Throws std::invalid_argument naming the option and the path.
std::string runnable_program(std::string_view option, std::string_view path);

// --runs=N into `runs`: N a positive whole number; `help` says what is run N times.
BenchOption runs_option(int& runs, std::string help);

// The names of a comma-separated list given to `option`, each one of `known`. Throws
// std::invalid_argument naming the first unknown name.
std::vector<std::string> known_names(std::string_view option, std::string_view list,
                                     const std::vector<std::string>& known);

}  // namespace zarvo::bench
