// One `zarvo mcp` process on the generated 1,000,000-document capture index, for a client with a
// standing grant of all retained history, answering `search` tool calls for a rare term:
//   - mcp_search_call/rare_term: 200 sequential calls, each timed from writing the request to
//     reading its answer; its floor opens one keyed connection (one key derivation) and runs the
//     bare ranked full-text query, in this process, once per call;
//   - mcp_8_concurrent_calls: 8 calls written at once, timed until the eighth answer; its floor is
//     8 calls made one after another on the same process;
//   - then the server's resident memory after 1,000 calls beside after its first 10 (and after the
//     calls of the benchmarks, to tell a plateau from steady growth);
//   - then the peak resident memory of a second server, sent 1,000 calls at once by a client that
//     reads nothing for 10 s and then reads everything, beside the peak of the first server, whose
//     1,000 answers were read as they came;
//   - then the peak resident memory of a third server sent 8 calls at once of the costliest query
//     a search takes (32 two-letter prefixes), which the engine's limits stop (db/engine_limits.h);
//   - last, a fourth server sent 4 of those costly calls and 4 ordinary ones (pr*, limit 100) at
//     once: each costly call must fail alone with the memory or work error while every ordinary
//     one is answered, and the server's peak resident memory must stay under kProcessCeilingMiB.
// The index and its options: generated_index.h.
#include <benchmark/benchmark.h>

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

#include "bench_command_line.h"
#include "bench_ratio.h"
#include "fixtures/search_corpus.h"
#include "generated_index.h"
#include "granted_client.h"
#include "mcp_process.h"
#include "search_floor.h"
#include "support/temp_dir.h"

namespace {

using namespace zarvo;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;
using bench::McpProcess;

constexpr const char* kZarvo = ZARVO_PROGRAM_PATH;
constexpr int kSequentialCalls = 200;
constexpr int kConcurrentCalls = 8;
constexpr int kConcurrentRounds = 10;
constexpr int kBacklogCalls = 1000;
constexpr auto kBacklogUnreadFor = std::chrono::seconds(10);
// What `zarvo mcp` may hold at its peak with 8 calls at work, whatever they ask: the process's
// engine memory ceiling (3,136 MiB, db/engine_limits.h), plus what lies beside the engine (the
// rows a search keeps, the answers being written, the allocator's own memory).
constexpr double kProcessCeilingMiB = 4096;

struct Setup {
  bench::GeneratedIndexConfig index;
  McpProcess* server = nullptr;
};

Setup* g_setup = nullptr;

// A fresh server sent kBacklogCalls calls at once, from a thread of their own since the server
// stops reading them, while nothing is read for kBacklogUnreadFor; then every answer is read.
// The server's peak resident memory, in MiB.
double peak_with_unread_backlog(const std::vector<std::string>& environment) {
  McpProcess server(kZarvo, environment);
  std::exception_ptr send_failure;
  std::thread sender([&] {
    try {
      server.send_searches(kBacklogCalls);
    } catch (...) {
      send_failure = std::current_exception();
    }
  });
  std::this_thread::sleep_for(kBacklogUnreadFor);
  std::exception_ptr read_failure;
  try {
    server.read_answers(kBacklogCalls);
  } catch (...) {
    read_failure = std::current_exception();
  }
  sender.join();
  if (send_failure) std::rethrow_exception(send_failure);
  if (read_failure) std::rethrow_exception(read_failure);
  return server.peak_resident_mib();
}

double seconds_since(Clock::time_point start);

// A fresh server sent kConcurrentCalls calls at once, each of the costliest query a search takes
// (32 two-letter prefixes), which the engine's limits stop. Prints the server's peak resident
// memory and how the calls ended.
void print_costliest_calls_at_once(const std::vector<std::string>& environment) {
  std::string query;
  for (int i = 0; i < 32; ++i) query += i > 0 ? " pr*" : "pr*";
  McpProcess server(kZarvo, environment);
  const double before = server.peak_resident_mib();
  const auto start = Clock::now();
  server.send_searches(kConcurrentCalls, query);
  const int errors = server.read_tool_errors(kConcurrentCalls);
  const double peak = server.peak_resident_mib();
  std::printf(
      "zarvo mcp peak resident memory: %.1f MiB with %d calls of pr* x32 at once (%.1f MiB "
      "before them) beside the stated %.0f MiB, ratio %.2f; %d of them stopped by the engine's "
      "limits, all answered in %.1f s\n",
      peak, kConcurrentCalls, before, kProcessCeilingMiB, peak / kProcessCeilingMiB, errors,
      seconds_since(start));
}

// A fresh server sent 4 calls of pr* x32 and 4 ordinary calls (pr*, limit 100) at once, each
// costly call written just before an ordinary one. Prints how each kind ended and the server's
// peak resident memory beside kProcessCeilingMiB; fails when an ordinary call failed or the peak
// passed it.
void print_costly_beside_ordinary_calls(const std::vector<std::string>& environment) {
  std::string costly;
  for (int i = 0; i < 32; ++i) costly += i > 0 ? " pr*" : "pr*";
  McpProcess server(kZarvo, environment);
  const auto start = Clock::now();
  std::vector<int> ordinary_ids;
  for (int i = 0; i < kConcurrentCalls / 2; ++i) {
    server.send_searches(1, costly);
    server.send_searches(1, "pr*", 100);
    ordinary_ids.push_back(server.last_id());
  }
  int ordinary_failed = 0;
  int costly_failed = 0;
  std::string costly_message;
  for (int i = 0; i < kConcurrentCalls; ++i) {
    const auto answer = Json::parse(server.next_line());
    if (!answer.contains("result")) throw std::runtime_error("call failed: " + answer.dump());
    const bool failed = answer["result"]["isError"] == true;
    const bool ordinary = std::find(ordinary_ids.begin(), ordinary_ids.end(),
                                    answer["id"].get<int>()) != ordinary_ids.end();
    if (failed && ordinary) ++ordinary_failed;
    if (failed && !ordinary) {
      ++costly_failed;
      costly_message = answer["result"]["content"][0]["text"].get<std::string>();
    }
  }
  const double peak = server.peak_resident_mib();
  std::printf(
      "zarvo mcp with 4 calls of pr* x32 and 4 of pr* (limit 100) at once, answered in %.1f s: "
      "%d ordinary calls failed, %d costly calls failed (%s); peak resident memory %.1f MiB "
      "beside the stated %.0f MiB, ratio %.2f\n",
      seconds_since(start), ordinary_failed, costly_failed, costly_message.c_str(), peak,
      kProcessCeilingMiB, peak / kProcessCeilingMiB);
  if (ordinary_failed > 0) throw std::runtime_error("an ordinary call failed beside costly ones");
  if (peak > kProcessCeilingMiB) throw std::runtime_error("zarvo mcp passed its stated peak");
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void sequential_calls(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    g_setup->server->search(1);
    state.SetIterationTime(seconds_since(start));
  }
}

void floor_of_one_call(benchmark::State& state) {
  const std::string term(fixtures::kCorpusRareTerm);
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto ids =
        bench::run_search_floor(g_setup->index.save_dir(), g_setup->index.key_dir(), term, 20);
    state.SetIterationTime(seconds_since(start));
    if (!ids || ids->empty()) state.SkipWithError("the floor query found nothing");
  }
}

void calls_in_a_round(benchmark::State& state, bool concurrent) {
  for (auto _ : state) {
    const auto start = Clock::now();
    if (concurrent) {
      g_setup->server->search(kConcurrentCalls);
    } else {
      for (int i = 0; i < kConcurrentCalls; ++i) g_setup->server->search(1);
    }
    state.SetIterationTime(seconds_since(start));
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Setup setup;
    setup.index = bench::read_command_line(
        argc, argv,
        {.about = "Times `zarvo mcp` answering search calls one after another and eight at once on "
                  "the generated index, beside the bare full-text query, and states its memory.",
         .google_benchmark = true});
    bench::prepare_generated_index(setup.index);
    const testing::TempDir home;
    const auto environment = bench::granted_client_environment(setup.index, home.path());
    McpProcess server(kZarvo, environment);
    setup.server = &server;
    g_setup = &setup;

    server.search(10);  // also warms the page cache
    const double resident_after_10 = server.resident_mib();

    benchmark::RegisterBenchmark("mcp_search_call/rare_term", sequential_calls)
        ->UseManualTime()
        ->Iterations(kSequentialCalls)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("mcp_search_call/rare_term/floor", floor_of_one_call)
        ->UseManualTime()
        ->Iterations(kSequentialCalls)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("mcp_8_concurrent_calls", calls_in_a_round, true)
        ->UseManualTime()
        ->Iterations(kConcurrentRounds)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("mcp_8_concurrent_calls/floor", calls_in_a_round, false)
        ->UseManualTime()
        ->Iterations(kConcurrentRounds)
        ->Unit(benchmark::kMillisecond);
    zarvo::bench::run_ratios();
    const int calls_after_benchmarks = server.calls();
    const double resident_after_benchmarks = server.resident_mib();

    while (server.calls() < 1000) server.search(1);
    const double resident_after_1000 = server.resident_mib();
    std::printf(
        "\nzarvo mcp resident memory: %.1f MiB after %d calls beside %.1f MiB after 10 "
        "calls, ratio %.2f (%.1f MiB after %d calls)\n",
        resident_after_1000, server.calls(), resident_after_10,
        resident_after_1000 / resident_after_10, resident_after_benchmarks, calls_after_benchmarks);
    const double peak_read_as_they_came = server.peak_resident_mib();
    const double peak_with_backlog = peak_with_unread_backlog(environment);
    std::printf(
        "zarvo mcp peak resident memory: %.1f MiB with %d calls sent at once and read after %lld "
        "s beside %.1f MiB with %d calls read as they came, ratio %.2f\n",
        peak_with_backlog, kBacklogCalls, static_cast<long long>(kBacklogUnreadFor.count()),
        peak_read_as_they_came, server.calls(), peak_with_backlog / peak_read_as_they_came);
    print_costliest_calls_at_once(environment);
    print_costly_beside_ordinary_calls(environment);
    g_setup = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mcp_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
