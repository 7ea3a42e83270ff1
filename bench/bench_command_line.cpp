// Reading a benchmark's command line, printing its usage and refusing what it does not take.
#include "bench_command_line.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zarvo::bench {

namespace {

namespace fs = std::filesystem;

// Parses the whole text as unsigned decimal, so "12" gives 12, while "12x" (the parse stops short
// of the end), "", "-3", "+3", "0" and anything past the largest std::uint64_t (an out-of-range
// error) all give nullopt.
std::optional<std::uint64_t> positive_count(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::string program_name(char** argv) { return fs::path(argv[0]).filename().string(); }

void print_usage(const std::string& program, const BenchCommandLine& line,
                 const std::vector<BenchOption>& options) {
  std::printf("usage: %s [OPTION]...\n%s\n\n", program.c_str(), line.about.c_str());
  for (const auto& option : options) {
    // The form shown in the usage is NAME=VALUE, as "--index-dir=DIR", 15 characters, which fits
    // the 24-wide column.
    const std::string form = option.name + "=" + option.value;
    // A form too long for its column puts its help on the next line.
    if (form.size() > 24) {
      std::printf("  %s\n  %-24s %s\n", form.c_str(), "", option.help.c_str());
    } else {
      std::printf("  %-24s %s\n", form.c_str(), option.help.c_str());
    }
  }
  // --help is listed after every option of `options`, which includes the two index options
  // appended by read_command_line.
  std::printf("  %-24s %s\n", "--help", "prints this and exits");
  if (line.google_benchmark) {
    std::printf("\nGoogle Benchmark's own --benchmark_* options are taken as well:\n");
    benchmark::PrintDefaultHelp();
  }
}

// Status 2 sets a refused command line apart from a failed run, which the mains report with 1.
// Prints as "broker_bench: unknown option --foo; broker_bench --help lists its options".
[[noreturn]] void refuse(const std::string& program, const std::string& what) {
  std::fprintf(stderr, "%s: %s; %s --help lists its options\n", program.c_str(), what.c_str(),
               program.c_str());
  std::exit(2);
}

[[noreturn]] void refuse_argument(const std::string& program, std::string_view arg) {
  // Anything starting with '-' counts as an option, so "-x" is an unknown option and "foo" an
  // unexpected argument.
  refuse(program,
         (arg.starts_with('-') ? "unknown option " : "unexpected argument ") + std::string(arg));
}

// The option that `arg` gives, if any, and its value.
const BenchOption* find_option(const std::vector<BenchOption>& options, std::string_view arg,
                               std::string_view& value) {
  // Only NAME directly followed by '=' matches, and the first option in list order wins:
  // "--runs=5" gives "5", "--runs=" gives an empty value, while "--runs" and "--runsx=5" match
  // nothing.
  for (const auto& option : options) {
    if (arg.starts_with(option.name) && arg.substr(option.name.size()).starts_with('=')) {
      value = arg.substr(option.name.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

// Prints the usage on --help; else reads every option of `options` and removes it from the
// arguments, lets Google Benchmark take its own, and refuses what is left.
void take_options(int& argc, char** argv, const std::string& program, const BenchCommandLine& line,
                  const std::vector<BenchOption>& options) {
  // This pass runs before any read callback, so --help or -h prints the usage even when another
  // argument would be refused.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_usage(program, line, options);
      std::exit(0);
    }
  }
  // Unmatched arguments are moved down in order, so {"prog", "--runs=3", "--benchmark_filter=x"}
  // becomes {"prog", "--benchmark_filter=x"} with argc 2.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view value;
    if (const BenchOption* option = find_option(options, argv[i], value)) {
      try {
        // A repeated option is read once per occurrence, in order.
        option->read(value);
      } catch (const std::invalid_argument& e) {
        // Only std::invalid_argument becomes a refusal; other exceptions reach the caller.
        refuse(program, e.what());
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  // Initialize removes the --benchmark_* flags it takes, lowering argc again.
  if (line.google_benchmark) benchmark::Initialize(&argc, argv);
  if (argc == 1) return;
  const std::string_view arg = argv[1];
  // Only the first leftover argument is reported. An option name given without '=' gets its form
  // as a hint, as "--runs takes a value: --runs=N".
  for (const auto& option : options) {
    if (arg == option.name) {
      refuse(program, option.name + " takes a value: " + option.name + "=" + option.value);
    }
  }
  refuse_argument(program, arg);
}

}  // namespace

// The environment is read before take_options runs the callbacks, so an option on the command line
// overrides its variable.
GeneratedIndexConfig read_command_line(int& argc, char** argv, const BenchCommandLine& line) {
  const std::string program = program_name(argv);
  const IndexSettingNames& names = line.index;
  GeneratedIndexConfig index;
  std::optional<fs::path> dir;
  if (const char* text = std::getenv(std::string(names.documents_variable).c_str())) {
    // A variable that is not a positive whole number is ignored, and the default stays.
    index.documents = positive_count(text).value_or(index.documents);
  }
  // An empty directory variable counts as unset.
  if (const char* text = std::getenv(std::string(names.dir_variable).c_str()); text && *text) {
    dir = text;
  }
  // The caller's options are copied and checked before the two index options, which are appended
  // after them. The callbacks capture locals by reference and are only called inside take_options
  // below.
  std::vector<BenchOption> options = line.options;
  options.push_back({"--documents", "N",
                     "documents of the generated index (default " +
                         std::to_string(GeneratedIndexConfig{}.documents) + ", or $" +
                         std::string(names.documents_variable) + ")",
                     [&index](std::string_view value) {
                       index.documents = positive_number("--documents", value);
                     }});
  options.push_back({"--index-dir", "DIR",
                     "where the index is generated and reused (default /tmp/" +
                         std::string(names.default_dir_stem) + "N, or $" +
                         std::string(names.dir_variable) + ")",
                     [&dir](std::string_view value) {
                       if (value.empty()) throw std::invalid_argument("--index-dir takes a path");
                       dir = fs::path(value);
                     }});
  take_options(argc, argv, program, line, options);
  // The default directory is derived after the options are read, so --documents=500 with no
  // directory given yields /tmp/ followed by the stem and 500.
  index.dir = dir.value_or(fs::path("/tmp") /
                           (std::string(names.default_dir_stem) + std::to_string(index.documents)));
  return index;
}

void refuse_arguments_left(int argc, char** argv) {
  if (argc > 1) refuse_argument(program_name(argv), argv[1]);
}

std::uint64_t positive_number(std::string_view option, std::string_view value) {
  const auto count = positive_count(value);
  if (!count) throw std::invalid_argument(std::string(option) + " takes a positive whole number");
  return *count;
}

std::string runnable_program(std::string_view option, std::string_view path) {
  const std::string program(path);
  std::error_code ignored;
  if (!fs::is_regular_file(program, ignored) || ::access(program.c_str(), X_OK) != 0) {
    throw std::invalid_argument(std::string(option) + " names no program that can run: " + program);
  }
  return program;
}

BenchOption runs_option(int& runs, std::string help) {
  return {"--runs", "N", std::move(help), [&runs](std::string_view value) {
            // N is clamped to the largest int, so a large count cannot wrap to a negative int.
            runs = static_cast<int>(std::min<std::uint64_t>(positive_number("--runs", value),
                                                            std::numeric_limits<int>::max()));
          }};
}

std::vector<std::string> known_names(std::string_view option, std::string_view list,
                                     const std::vector<std::string>& known) {
  std::vector<std::string> names;
  // `start` may equal the size, so "" or a trailing comma yields an empty name, checked like any
  // other. For "x,y": x spans [0,1), start becomes 2, y spans [2,3), start becomes 4 and the loop
  // ends. Duplicates are kept.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    std::string name(list.substr(start, end - start));
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      std::string all;
      // The known names, joined with ", ", are built only for the message.
      for (const auto& k : known) all += (all.empty() ? "" : ", ") + k;
      throw std::invalid_argument(std::string(option) + " knows no \"" + name + "\" (it knows " +
                                  all + ")");
    }
    names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

}  // namespace zarvo::bench
