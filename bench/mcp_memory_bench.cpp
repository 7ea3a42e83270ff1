// The peak resident memory of one `zarvo mcp` process on the generated 1,000,000-document capture
// index, sent at once the costliest mix of search calls that its bounds answer: 16 calls of pr*
// written 32 times at limit 5, each of which passes its request's memory ceiling and is refused,
// then 16 of pr* written ten times at limit 100, each of which is answered near that ceiling. The
// server works on eight calls at once, so it runs eight costly calls together, then the ordinary
// ones as places free up.
//
// Its floor is the engine's memory ceiling for the whole process (db/engine_limits.h): eight
// calls' ceilings and a little for the engine outside any call. The mix drives every call at work
// to its own ceiling, so a server whose memory were only the engine's, counted exactly and given
// back to the system as it is freed, would peak near the floor; the ratio shows what lies beside
// the engine's accounts (the rows a search keeps outside the engine, the answers, the allocator's
// own memory and what it keeps of memory already freed). The stated bound, 4 GiB with eight calls
// at work, is printed beside each run, and a run past it ends the benchmark with status 1.
//
// --mix-runs=N runs the mix N times (default 5), each on a fresh server. The index and its
// options: generated_index.h.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/db/engine_limits.h"
#include "bench_ratio.h"
#include "generated_index.h"
#include "granted_client.h"
#include "mcp_process.h"
#include "support/temp_dir.h"

namespace {

using namespace zarvo;
using Json = nlohmann::ordered_json;

constexpr const char* kZarvo = ZARVO_PROGRAM_PATH;
constexpr int kCallsOfEachKind = 16;
constexpr int kDefaultRuns = 5;
constexpr double kStatedBoundMiB = 4096;
constexpr double kMiB = 1024.0 * 1024.0;

// `stem`* written `count` times, separated by blanks.
std::string repeated_prefix(std::string_view stem, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i > 0 ? " " : "") + std::string(stem) + "*";
  return out;
}

struct MixRun {
  double peak_mib = 0;
  int costly_refused_for_memory = 0;
  int ordinary_answered = 0;
};

// One fresh server sent the whole mix at once; every answer is read before its peak is taken.
MixRun run_mix(const std::vector<std::string>& environment) {
  bench::McpProcess server(kZarvo, environment);
  server.send_searches(kCallsOfEachKind, repeated_prefix("pr", 32), 5);
  const int last_costly = server.last_id();
  server.send_searches(kCallsOfEachKind, repeated_prefix("pr", 10), 100);
  MixRun run;
  for (int i = 0; i < 2 * kCallsOfEachKind; ++i) {
    const auto answer = Json::parse(server.next_line());
    if (!answer.contains("result")) throw std::runtime_error("call failed: " + answer.dump());
    const bool failed = answer["result"]["isError"] == true;
    if (answer["id"].get<int>() > last_costly) {
      if (!failed) ++run.ordinary_answered;
    } else if (failed && answer["result"]["content"][0]["text"].get<std::string>().find(
                             "more memory") != std::string::npos) {
      ++run.costly_refused_for_memory;
    }
  }
  run.peak_mib = server.peak_resident_mib();
  return run;
}

// --mix-runs=N; the argument is removed.
int read_runs(int& argc, char** argv) {
  int runs = kDefaultRuns;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with("--mix-runs=")) {
      argv[kept++] = argv[i];
      continue;
    }
    const std::string_view text = arg.substr(11);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), runs);
    if (error != std::errc() || end != text.data() + text.size() || runs < 1) {
      throw std::invalid_argument("--mix-runs takes a positive whole number");
    }
  }
  argc = kept;
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int runs = read_runs(argc, argv);
    const auto index = bench::read_generated_index_config(argc, argv);
    bench::prepare_generated_index(index);
    const testing::TempDir home;
    const auto environment = bench::granted_client_environment(index, home.path());
    const double floor_mib = static_cast<double>(db::EngineLimits{}.engine_memory) / kMiB;

    double highest = 0;
    int over_bound = 0;
    std::vector<MixRun> done;
    for (int r = 1; r <= runs; ++r) {
      const MixRun run = run_mix(environment);
      std::printf(
          "mix run %d: peak resident memory %.1f MiB beside the stated %.0f MiB; %d of %d costly "
          "calls refused for memory, %d of %d ordinary calls answered\n",
          r, run.peak_mib, kStatedBoundMiB, run.costly_refused_for_memory, kCallsOfEachKind,
          run.ordinary_answered, kCallsOfEachKind);
      std::fflush(stdout);
      highest = std::max(highest, run.peak_mib);
      if (run.peak_mib > kStatedBoundMiB) ++over_bound;
      done.push_back(run);
    }

    bench::print_ratio_header("MiB");
    for (std::size_t r = 0; r < done.size(); ++r) {
      bench::print_ratio_row("mcp_memory_mix/peak_rss/run_" + std::to_string(r + 1),
                             done[r].peak_mib, floor_mib);
    }
    bench::print_ratio_row("mcp_memory_mix/peak_rss/highest", highest, floor_mib);
    if (over_bound > 0) {
      std::fprintf(stderr, "mcp_memory_bench: %d of %d runs passed the stated %.0f MiB\n",
                   over_bound, runs, kStatedBoundMiB);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mcp_memory_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
