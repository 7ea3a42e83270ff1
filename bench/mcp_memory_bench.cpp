// What one `zarvo mcp` process holds and spends on the generated 1,000,000-document capture
// index, each case on a fresh server:
//   - common word: 8 calls of `project` at the default page, sent at once; the resident memory once
//     the server is idle after them and 5 s have passed since the last answer, beside what it held
//     idle at its start (its floor), within the stated 256 MiB more;
//   - costly call: one call of pr* written 32 times at limit 5, which passes its request's memory
//     ceiling and is refused; the server's processor time;
//   - mix: the costliest mix of search calls that its bounds answer, sent at once: 16 costly calls,
//     then 16 of pr* written ten times at limit 100, each answered near that ceiling. The server
//     works on eight calls at once, so it runs eight costly calls together, then the ordinary ones
//     as places free up. Its peak resident memory, beside the engine's memory ceiling for the
//     whole process (db/engine_limits.h: eight calls' ceilings and a little for the engine outside
//     any call), and the stated bound, 4 GiB with eight calls at work.
// The mix drives every call at work to its own ceiling, so a server whose memory were only the
// engine's, counted exactly, would peak near the floor; the ratio shows what lies beside the
// engine's accounts (the rows a search keeps outside the engine, the answers, the allocator's own
// memory and what it keeps of memory already freed). Every case prints the server's processor time
// over its life (user + system of all its threads, from wait4), start-up and the giving back of
// freed memory included. A run past a stated bound ends the benchmark with status 1.
//
// --runs=N runs the three cases N times in turn (default 3); --program=PATH runs another build of
// the program in place of the build's own. The index and its options:
// generated_index.h.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app_infra/db/engine_limits.h"
#include "bench_command_line.h"
#include "bench_ratio.h"
#include "fixtures/search_corpus.h"
#include "generated_index.h"
#include "granted_client.h"
#include "mcp_process.h"
#include "support/temp_dir.h"

namespace {

using namespace zarvo;
using Json = nlohmann::ordered_json;

constexpr int kCallsOfEachKind = 16;
constexpr int kCommonWordCalls = 8;
constexpr int kDefaultRuns = 3;
constexpr double kStatedBoundMiB = 4096;
constexpr double kStatedIdleAboveStartMiB = 256;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr auto kAfterTheCalls = std::chrono::seconds(5);

// `stem`* written `count` times, separated by blanks.
std::string repeated_prefix(std::string_view stem, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i > 0 ? " " : "") + std::string(stem) + "*";
  return out;
}

bool refused_for_memory(const Json& answer) {
  return answer["result"]["isError"] == true &&
         answer["result"]["content"][0]["text"].get<std::string>().find("more memory") !=
             std::string::npos;
}

Json next_answer(bench::McpProcess& server) {
  auto answer = Json::parse(server.next_line());
  if (!answer.contains("result")) throw std::runtime_error("call failed: " + answer.dump());
  return answer;
}

struct Run {
  double start_mib = 0;  // resident once idle after the handshake
  double peak_mib = 0;
  double idle_mib = 0;  // resident once idle after the calls
  bench::McpProcess::ProcessorTime cpu;
};

// Takes the idle figures after the calls and ends the server: the resident memory once the server
// is idle, at least kAfterTheCalls after the last answer, as what it frees goes back over time.
void finish(bench::McpProcess& server, Run& run) {
  std::this_thread::sleep_for(kAfterTheCalls);
  run.idle_mib = server.idle_resident_mib();
  run.peak_mib = server.peak_resident_mib();
  run.cpu = server.end();
}

Run run_common_word(const std::string& program, const std::vector<std::string>& environment) {
  bench::McpProcess server(program, environment);
  Run run;
  run.start_mib = server.idle_resident_mib();
  server.send_searches(kCommonWordCalls, fixtures::kCorpusCommonTerm);
  server.read_answers(kCommonWordCalls);
  finish(server, run);
  return run;
}

Run run_costly_call(const std::string& program, const std::vector<std::string>& environment) {
  bench::McpProcess server(program, environment);
  Run run;
  run.start_mib = server.idle_resident_mib();
  server.send_searches(1, repeated_prefix("pr", 32), 5);
  if (!refused_for_memory(next_answer(server))) {
    throw std::runtime_error("the costly call was not refused for its memory");
  }
  finish(server, run);
  return run;
}

struct MixRun : Run {
  int costly_refused_for_memory = 0;
  int ordinary_answered = 0;
};

// One fresh server sent the whole mix at once; every answer is read before its peak is taken.
MixRun run_mix(const std::string& program, const std::vector<std::string>& environment) {
  bench::McpProcess server(program, environment);
  MixRun run;
  run.start_mib = server.idle_resident_mib();
  server.send_searches(kCallsOfEachKind, repeated_prefix("pr", 32), 5);
  const int last_costly = server.last_id();
  server.send_searches(kCallsOfEachKind, repeated_prefix("pr", 10), 100);
  for (int i = 0; i < 2 * kCallsOfEachKind; ++i) {
    const auto answer = next_answer(server);
    if (answer["id"].get<int>() > last_costly) {
      if (answer["result"]["isError"] != true) ++run.ordinary_answered;
    } else if (refused_for_memory(answer)) {
      ++run.costly_refused_for_memory;
    }
  }
  finish(server, run);
  return run;
}

void print_run(const char* name, int r, const Run& run) {
  std::printf(
      "%s run %d: peak %.1f MiB; resident at start %.1f MiB, once idle after the calls %.1f MiB; "
      "server CPU %.2f s (user %.2f s, system %.2f s)",
      name, r, run.peak_mib, run.start_mib, run.idle_mib, run.cpu.total(), run.cpu.user,
      run.cpu.system);
}

struct Options {
  int runs = kDefaultRuns;
  std::string program = ZARVO_PROGRAM_PATH;
};

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options;
    const auto index = bench::read_command_line(
        argc, argv,
        {.about = "States the peak and idle memory of `zarvo mcp` on the generated index after a "
                  "common word, a costly call and the costliest mix of calls its bounds answer.",
         .options = {bench::runs_option(options.runs, "runs the three cases N times (default 3)"),
                     {"--program", "PATH", "runs PATH in place of the build's zarvo",
                      [&options](std::string_view value) {
                        options.program = bench::runnable_program("--program", value);
                      }}}});
    const int runs = options.runs;
    bench::prepare_generated_index(index);
    const testing::TempDir home;
    const auto environment = bench::granted_client_environment(index, home.path());
    const double floor_mib = static_cast<double>(db::EngineLimits{}.engine_memory) / kMiB;

    int over_bound = 0;
    std::vector<Run> common, costly;
    std::vector<MixRun> mixes;
    for (int r = 1; r <= runs; ++r) {
      common.push_back(run_common_word(options.program, environment));
      print_run("common word", r, common.back());
      std::printf("\n");
      std::fflush(stdout);
      costly.push_back(run_costly_call(options.program, environment));
      print_run("costly call", r, costly.back());
      std::printf("\n");
      std::fflush(stdout);
      mixes.push_back(run_mix(options.program, environment));
      print_run("mix", r, mixes.back());
      std::printf("; %d of %d costly calls refused for memory, %d of %d ordinary calls answered\n",
                  mixes.back().costly_refused_for_memory, kCallsOfEachKind,
                  mixes.back().ordinary_answered, kCallsOfEachKind);
      std::fflush(stdout);
      if (common.back().idle_mib > common.back().start_mib + kStatedIdleAboveStartMiB) {
        std::fprintf(stderr, "common word run %d: idle past the stated %.0f MiB above its start\n",
                     r, kStatedIdleAboveStartMiB);
        ++over_bound;
      }
      if (mixes.back().peak_mib > kStatedBoundMiB) {
        std::fprintf(stderr, "mix run %d: peak past the stated %.0f MiB\n", r, kStatedBoundMiB);
        ++over_bound;
      }
    }

    bench::print_ratio_header("MiB");
    for (std::size_t r = 0; r < mixes.size(); ++r) {
      const std::string run = "/run_" + std::to_string(r + 1);
      bench::print_ratio_row("mcp_memory_mix/peak_rss" + run, mixes[r].peak_mib, floor_mib);
      bench::print_ratio_row("mcp_memory_mix/idle_rss" + run, mixes[r].idle_mib,
                             mixes[r].start_mib);
      bench::print_ratio_row("mcp_memory_common_word/idle_rss" + run, common[r].idle_mib,
                             common[r].start_mib);
      bench::print_ratio_row("mcp_memory_costly_call/idle_rss" + run, costly[r].idle_mib,
                             costly[r].start_mib);
    }
    double highest = 0;
    for (const auto& mix : mixes) highest = std::max(highest, mix.peak_mib);
    bench::print_ratio_row("mcp_memory_mix/peak_rss/highest", highest, floor_mib);
    std::printf("\n%-48s %14s %14s %14s\n", "server processor time", "user s", "system s",
                "total s");
    const auto print_cpu = [](const std::string& name, const Run& run) {
      std::printf("%-48s %14.2f %14.2f %14.2f\n", name.c_str(), run.cpu.user, run.cpu.system,
                  run.cpu.total());
    };
    for (std::size_t r = 0; r < mixes.size(); ++r) {
      const std::string run = "/run_" + std::to_string(r + 1);
      print_cpu("mcp_memory_mix/cpu" + run, mixes[r]);
      print_cpu("mcp_memory_costly_call/cpu" + run, costly[r]);
      print_cpu("mcp_memory_common_word/cpu" + run, common[r]);
    }
    if (over_bound > 0) {
      std::fprintf(stderr, "mcp_memory_bench: %d runs passed a stated bound\n", over_bound);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mcp_memory_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
