// What one `zarvo search --query Q` process costs at the default page, per shape of query, on the
// generated 1,000,000-document capture index, run as the bench client with a standing grant of all
// retained history (granted_client.h). Each process is fresh; wait4 gives its user and system
// time, its minor faults and its peak resident set, beside which stand its wall time and how it
// ended: answered (status 0), or refused for its work or for its memory (status 20). The shapes:
//   pr      pr*
//   pr_x8   pr* written 8 times
//   pr_th   pr* th*
//   rare    a word few documents hold
//   common  a word most documents hold
//   voice   the common word, in the recordings of the first unnamed voice that `zarvo speakers`
//           lists
//   person  the common word, in the recordings of the first person that `zarvo speakers` lists
// The build's `zarvo` is compared with each program named by --against=PATH, and with each
// --variant=LABEL:NAME=VALUE: the build's program with NAME=VALUE added to its environment. Each
// run takes every shape in turn, and every program once for each shape, in an order turned round
// from one run to the next, so that what else the machine does falls on all alike. Per shape, every
// run and the medians are printed, then each other program's median processor time and minor
// faults as the floor of the build's. A process that ends neither answered nor refused ends the
// benchmark with status 1.
//
// --runs=N runs every shape N times (default 3); --shapes=NAMES runs only those named; --help lists
// the options. The index and its options: generated_index.h.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_command_line.h"
#include "bench_ratio.h"
#include "child_process.h"
#include "fixtures/search_corpus.h"
#include "generated_index.h"
#include "granted_client.h"
#include "median.h"
#include "programs_in_turn.h"
#include "support/temp_dir.h"

namespace {

using namespace zarvo;

constexpr int kDefaultRuns = 3;
constexpr int kRefusedStatus = 20;
constexpr const char* kBuilt = "built";

// The kind of speaker a shape filters by, whose handle the build's `zarvo speakers` gives.
enum class Speaker { None, Voice, Person };

struct Shape {
  std::string name;
  std::string query;
  Speaker speaker = Speaker::None;
};

const std::vector<Shape>& all_shapes() {
  static const std::vector<Shape> shapes = {
      {"pr", "pr*"},
      {"pr_x8", "pr* pr* pr* pr* pr* pr* pr* pr*"},
      {"pr_th", "pr* th*"},
      {"rare", std::string(fixtures::kCorpusRareTerm)},
      {"common", std::string(fixtures::kCorpusCommonTerm)},
      {"voice", std::string(fixtures::kCorpusCommonTerm), Speaker::Voice},
      {"person", std::string(fixtures::kCorpusCommonTerm), Speaker::Person},
  };
  return shapes;
}

std::vector<std::string> shape_names() {
  std::vector<std::string> names;
  for (const auto& shape : all_shapes()) names.push_back(shape.name);
  return names;
}

using bench::Program;

struct Options {
  int runs = kDefaultRuns;
  std::vector<std::string> shapes = shape_names();
  std::vector<Program> programs = {{kBuilt, ZARVO_PROGRAM_PATH, ""}};

  // Throws std::invalid_argument when the label is taken.
  void add(Program program) {
    for (const auto& p : programs) {
      if (p.label == program.label) {
        throw std::invalid_argument("two programs are named " + program.label);
      }
    }
    programs.push_back(std::move(program));
  }
};

// LABEL:NAME=VALUE, split at the first colon, as VALUE may hold colons.
Program variant(std::string_view text) {
  const auto colon = text.find(':');
  const std::string_view variable = colon == text.npos ? "" : text.substr(colon + 1);
  const auto equals = variable.find('=');
  if (colon == 0 || colon == text.npos || equals == 0 || equals == variable.npos) {
    throw std::invalid_argument("--variant takes LABEL:NAME=VALUE");
  }
  return {std::string(text.substr(0, colon)), ZARVO_PROGRAM_PATH, std::string(variable)};
}

// `environment` with `variable` (NAME=VALUE) in place of any of the same name.
std::vector<std::string> with_variable(std::vector<std::string> environment,
                                       const std::string& variable) {
  if (variable.empty()) return environment;
  const std::string name = variable.substr(0, variable.find('=') + 1);
  std::erase_if(environment, [&name](const std::string& e) { return e.starts_with(name); });
  environment.push_back(variable);
  return environment;
}

struct Measurement {
  double cpu_s = 0;  // user and system
  double system_s = 0;
  double minor_faults = 0;
  double peak_mib = 0;
  double wall_s = 0;
  std::string status;
};

bool expected(const std::string& status) {
  return status == "answered" || status.starts_with("refused: ");
}

std::string status_of(const bench::FinishedProcess& run) {
  const auto code = run.exit_code();
  if (code == 0) return "answered";
  if (code == kRefusedStatus) {
    if (run.err.find("more work") != std::string::npos) return "refused: work";
    if (run.err.find("more memory") != std::string::npos) return "refused: memory";
  }
  const std::string first_line = run.err.substr(0, run.err.find('\n'));
  return (code ? "exit " + std::to_string(*code)
               : "signal " + std::to_string(WTERMSIG(run.wait_status))) +
         (first_line.empty() ? "" : ": " + first_line);
}

// The handles of the first unnamed voice and the first person that the build's `zarvo speakers`
// lists, by the kind of speaker.
using SpeakerHandles = std::map<Speaker, std::string>;

SpeakerHandles speaker_handles(const Program& program,
                               const std::vector<std::string>& environment) {
  const auto run = bench::run_to_end(
      {program.path, "--client", bench::kBenchClient, "speakers", "--limit", "100"},
      with_variable(environment, program.variable));
  if (run.exit_code() != 0) {
    throw std::runtime_error("the build's zarvo speakers failed: " + run.err);
  }
  const auto listed = nlohmann::json::parse(run.out);
  SpeakerHandles handles;
  for (const auto& speaker : listed.at("data").at("speakers")) {
    const auto& handle = speaker.at("handle");
    const Speaker kind = handle.at("kind") == "voice" ? Speaker::Voice : Speaker::Person;
    handles.try_emplace(kind, handle.at("id").get<std::string>());
  }
  for (const Speaker kind : {Speaker::Voice, Speaker::Person}) {
    if (!handles.contains(kind)) {
      throw std::runtime_error("zarvo speakers lists no " +
                               std::string(kind == Speaker::Voice ? "voice" : "person"));
    }
  }
  return handles;
}

Measurement measure(const Program& program, const Shape& shape,
                    const std::vector<std::string>& environment,
                    const SpeakerHandles& handles = {}) {
  std::vector<std::string> argv = {program.path, "--client", bench::kBenchClient,
                                   "search",     "--query",  shape.query};
  if (shape.speaker != Speaker::None) {
    argv.push_back("--speaker");
    argv.push_back(handles.at(shape.speaker));
  }
  const auto run = bench::run_to_end(argv, with_variable(environment, program.variable));
  return {run.user_seconds() + run.system_seconds(),
          run.system_seconds(),
          static_cast<double>(run.usage.ru_minflt),
          run.peak_resident_mib(),
          run.seconds,
          status_of(run)};
}

// The median of each figure; the status counts how the runs ended.
Measurement median_of(const std::vector<Measurement>& runs) {
  const auto figure = [&runs](double Measurement::*field) {
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(run.*field);
    return bench::median(values);
  };
  std::map<std::string, int> ends;
  for (const auto& run : runs) ++ends[run.status];
  std::string status;
  for (const auto& [end, count] : ends) {
    status += (status.empty() ? "" : ", ") + std::to_string(count) + " " + end;
  }
  return {figure(&Measurement::cpu_s),        figure(&Measurement::system_s),
          figure(&Measurement::minor_faults), figure(&Measurement::peak_mib),
          figure(&Measurement::wall_s),       status};
}

// `width` is that of the program column, which holds the longest label.
void print_row(int width, const std::string& program, const std::string& run,
               const Measurement& m) {
  std::printf("%-*s %6s %9.2f %9.2f %13.0f %9.1f %8.2f  %s\n", width, program.c_str(), run.c_str(),
              m.cpu_s, m.system_s, m.minor_faults, m.peak_mib, m.wall_s, m.status.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options;
    const auto index = bench::read_command_line(
        argc, argv,
        {.about = "The processor time, minor faults and peak memory of one `zarvo search` process "
                  "per shape of query on the generated index, beside other builds of the program "
                  "or the build's run with another environment.",
         .options = {bench::runs_option(options.runs, "runs every shape N times (default 3)"),
                     {"--shapes", "NAMES",
                      "runs only the shapes named, of pr,pr_x8,pr_th,rare,common,voice,person",
                      [&options](std::string_view value) {
                        options.shapes = bench::known_names("--shapes", value, shape_names());
                      }},
                     {"--against", "PATH",
                      "runs the program at PATH as well, as the build's floor (repeatable)",
                      [&options](std::string_view value) { options.add(bench::against(value)); }},
                     {"--variant", "LABEL:NAME=VALUE",
                      "runs the build's program with NAME=VALUE in its environment as well, as "
                      "the build's floor named LABEL (repeatable)",
                      [&options](std::string_view value) { options.add(variant(value)); }}}});
    bench::prepare_generated_index(index);
    const testing::TempDir home;
    const auto environment = bench::granted_client_environment(index, home.path());
    std::vector<Shape> shapes;
    for (const auto& shape : all_shapes()) {
      if (std::ranges::find(options.shapes, shape.name) != options.shapes.end()) {
        shapes.push_back(shape);
      }
    }
    const auto& programs = options.programs;
    bench::print_programs(programs);
    // Warms the page cache and checks that the client is granted, uncounted.
    const Measurement warm =
        measure(programs.front(), {"warm", std::string(fixtures::kCorpusRareTerm)}, environment);
    if (warm.status != "answered") throw std::runtime_error("the build's zarvo " + warm.status);
    const bool filters_by_speaker = std::ranges::any_of(
        shapes, [](const Shape& shape) { return shape.speaker != Speaker::None; });
    const SpeakerHandles handles =
        filters_by_speaker ? speaker_handles(programs.front(), environment) : SpeakerHandles{};

    int unexpected = 0;
    const auto results = bench::run_in_turn<Measurement>(
        options.runs, shapes.size(), programs.size(), [&](int r, std::size_t s, std::size_t p) {
          const Measurement m = measure(programs[p], shapes[s], environment, handles);
          if (!expected(m.status)) ++unexpected;
          std::printf(
              "run %d, %s, %s: CPU %.2f s (system %.2f s), %.0f minor faults, peak %.1f MiB, "
              "%.2f s, %s\n",
              r, shapes[s].name.c_str(), programs[p].label.c_str(), m.cpu_s, m.system_s,
              m.minor_faults, m.peak_mib, m.wall_s, m.status.c_str());
          std::fflush(stdout);
          return m;
        });

    const int width = bench::label_width(programs);
    for (std::size_t s = 0; s < shapes.size(); ++s) {
      const std::string speaker =
          shapes[s].speaker == Speaker::None ? "" : " --speaker " + handles.at(shapes[s].speaker);
      std::printf("\n%s: zarvo search --query \"%s\"%s\n%-*s %6s %9s %9s %13s %9s %8s  %s\n",
                  shapes[s].name.c_str(), shapes[s].query.c_str(), speaker.c_str(), width,
                  "program", "run", "CPU s", "system s", "minor faults", "peak MiB", "wall s",
                  "status");
      bench::each_row(programs, results[s], median_of,
                      [width](const std::string& program, const std::string& run,
                              const Measurement& m) { print_row(width, program, run, m); });
    }
    for (std::size_t p = 1; p < programs.size(); ++p) {
      std::printf("\nthe build's zarvo beside %s as its floor", programs[p].label.c_str());
      bench::print_ratio_header("value");
      for (std::size_t s = 0; s < shapes.size(); ++s) {
        const Measurement own = median_of(results[s][0]);
        const Measurement other = median_of(results[s][p]);
        bench::print_ratio_row(shapes[s].name + "/median_cpu_s", own.cpu_s, other.cpu_s);
        bench::print_ratio_row(shapes[s].name + "/median_minor_faults", own.minor_faults,
                               other.minor_faults);
      }
    }
    if (unexpected > 0) {
      std::fprintf(stderr, "cli_cost_bench: %d processes ended neither answered nor refused\n",
                   unexpected);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cli_cost_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
