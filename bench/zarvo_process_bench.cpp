// One `zarvo search` process for a rare term on the generated 1,000,000-document capture index,
// for a client with a standing grant of all retained history, timed from the process's start to
// its whole envelope on standard output; beside its floor, a process that opens one keyed
// connection and runs the bare ranked full-text query for the same term (zarvo_search_floor).
// Each iteration starts a fresh process on a warm page cache. The peak memory of each process is
// reported as a counter. The index and its options: generated_index.h.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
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
#include "support/temp_dir.h"

namespace {

using namespace zarvo;

constexpr const char* kZarvo = ZARVO_PROGRAM_PATH;
constexpr const char* kFloor = ZARVO_SEARCH_FLOOR_PATH;
constexpr const char* kClient = bench::kBenchClient;

struct TimedRun {
  double seconds = 0;       // from the spawn to the end marker on standard output
  double peak_rss_mib = 0;  // of the child
  std::string out;
};

// Runs `argv` with `environment` until its standard output ends with `end_marker` (the time taken
// is the run's) and it ends, and takes its peak memory.
TimedRun run_timed(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment, std::string_view end_marker) {
  bench::FinishedProcess run = bench::run_to_end(argv, environment, end_marker);
  if (run.exit_code() != 0 || !run.seconds_to_marker) {
    throw std::runtime_error(argv[0] + " failed:\n" + run.out + run.err);
  }
  return {*run.seconds_to_marker, run.peak_resident_mib(), std::move(run.out)};
}

struct Setup {
  bench::GeneratedIndexConfig index;
  testing::TempDir app_config;
  std::vector<std::string> environment;
};

Setup* g_setup = nullptr;

void run_processes(benchmark::State& state, std::vector<std::string> argv,
                   std::string_view end_marker) {
  double peak = 0;
  std::string out = run_timed(argv, g_setup->environment, end_marker).out;  // warms the cache
  for (auto _ : state) {
    const TimedRun run = run_timed(argv, g_setup->environment, end_marker);
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_rss_mib);
    out = run.out;
  }
  state.counters["peak_rss_MiB"] = peak;
  state.counters["output_bytes"] = static_cast<double>(out.size());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Read before the setup makes its directory, which --help would leave behind.
    const auto index = bench::read_command_line(
        argc, argv,
        {.about = "Times one `zarvo search` process for a rare term on the generated index, beside "
                  "a process that runs the bare full-text query for it.",
         .google_benchmark = true});
    Setup setup;
    setup.index = index;
    bench::prepare_generated_index(setup.index);
    setup.environment = bench::granted_client_environment(setup.index, setup.app_config.path());
    g_setup = &setup;
    const std::string term(fixtures::kCorpusRareTerm);
    benchmark::RegisterBenchmark(
        "zarvo_search_process/rare_term", run_processes,
        std::vector<std::string>{kZarvo, "--client", kClient, "search", "--query", term}, "\n}\n")
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zarvo_search_process/rare_term/floor", run_processes,
                                 std::vector<std::string>{kFloor, setup.index.save_dir().string(),
                                                          setup.index.key_dir().string(), term},
                                 "end\n")
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
    zarvo::bench::run_ratios();
    g_setup = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarvo_process_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
