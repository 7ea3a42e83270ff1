// One `zarvo search` process for a rare term on the generated 1,000,000-document capture index,
// for a client with a standing grant of all retained history, timed from the process's start to
// its whole envelope on standard output; beside its floor, a process that opens one keyed
// connection and runs the bare ranked full-text query for the same term (zarvo_search_floor).
// Each iteration starts a fresh process on a warm page cache. The peak memory of each process is
// reported as a counter. The index and its options: generated_index.h.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_command_line.h"
#include "bench_ratio.h"
#include "fixtures/search_corpus.h"
#include "generated_index.h"
#include "granted_client.h"
#include "support/temp_dir.h"

namespace {

using namespace zarvo;
using Clock = std::chrono::steady_clock;

constexpr const char* kZarvo = ZARVO_PROGRAM_PATH;
constexpr const char* kFloor = ZARVO_SEARCH_FLOOR_PATH;
constexpr const char* kClient = bench::kBenchClient;

struct TimedRun {
  double seconds = 0;       // from the spawn to the end marker on standard output
  double peak_rss_mib = 0;  // of the child
  std::string out;
};

// Starts `argv` with `environment`, reads its standard output until it ends with `end_marker`
// (the time taken is the run's), then waits for it and takes its peak memory.
TimedRun run_timed(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment, std::string_view end_marker) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> args = argv, env = environment;
  std::vector<char*> arg_pointers, env_pointers;
  for (auto& a : args) arg_pointers.push_back(a.data());
  for (auto& e : env) env_pointers.push_back(e.data());
  arg_pointers.push_back(nullptr);
  env_pointers.push_back(nullptr);
  pid_t pid = 0;
  const auto start = Clock::now();
  const int spawned = ::posix_spawn(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(),
                                    env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
  TimedRun run;
  char buffer[65536];
  std::optional<Clock::time_point> ended;
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    run.out.append(buffer, static_cast<std::size_t>(n));
    if (!ended && run.out.ends_with(end_marker)) ended = Clock::now();
  }
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !ended) {
    throw std::runtime_error(args[0] + " failed:\n" + run.out);
  }
  run.seconds = std::chrono::duration<double>(*ended - start).count();
  run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kibibytes on Linux
  return run;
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
