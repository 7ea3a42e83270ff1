// What giving freed memory back costs `zarvo mcp` and what the server holds afterwards, on the
// generated 1,000,000-document capture index, each case on a fresh server:
//   - back to back: after a warm call of each word, 10 calls of a rare word and 3 of a common word,
//     each sent as soon as the last was answered, as an agent sends them; the server's processor
//     time over those 13 calls (user and system) and the median time of a call of each word;
//   - bursts: three times 8 calls of the common word sent at once, and after each burst's last
//     answer a ping every 100 ms for 5 s; the slowest ping, within the stated 100 ms, and the
//     resident memory 5 s after the last burst, within the stated 64 MiB;
//   - waiting call: a grant of the last 3,650 days and a desktop app that never answers; one call
//     from before the grant waits for the app, then 8 calls of the common word are sent at once;
//     the resident memory 5 s after their last answer while the one call still waits, within the
//     stated 128 MiB.
// The build's `zarvo` is compared with each program named by --against=PATH (an older build, or
// one with the give-back off): every case runs once for each program in turn, the order turned
// round from one run to the next, so that what else the machine does falls on all alike. Each
// figure of another program is printed beside the build's own as its floor. A run of the build's
// program past a stated bound ends the benchmark with status 1.
//
// --runs=N runs the cases N times (default 3); --cases=back_to_back,bursts,waiting runs only those
// named. The index and its options: generated_index.h.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_command_line.h"
#include "bench_ratio.h"
#include "fixtures/cli_access_double.h"
#include "fixtures/search_corpus.h"
#include "generated_index.h"
#include "granted_client.h"
#include "mcp_process.h"
#include "median.h"
#include "support/temp_dir.h"

namespace {

using namespace zarvo;
using Json = nlohmann::ordered_json;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kRareCalls = 10;
constexpr int kCommonCalls = 3;
constexpr int kBursts = 3;
constexpr int kCallsInABurst = 8;
constexpr auto kPingEvery = std::chrono::milliseconds(100);
constexpr auto kAfterTheCalls = std::chrono::seconds(5);
constexpr int kDefaultRuns = 3;
constexpr std::uint32_t kGrantDays = 3650;
constexpr double kStatedSlowestPingMs = 100;
constexpr double kStatedAfterBurstsMiB = 64;
constexpr double kStatedWhileWaitingMiB = 128;

// Sends one search call and waits for its answer, which must be a result that succeeded.
double timed_search(bench::McpProcess& server, std::string_view query) {
  const auto sent = std::chrono::steady_clock::now();
  server.send_searches(1, query);
  server.read_answers(1);
  return Milliseconds(std::chrono::steady_clock::now() - sent).count();
}

struct BackToBack {
  bench::McpProcess::ProcessorTime cpu;
  double rare_ms = 0;    // median
  double common_ms = 0;  // median
};

BackToBack run_back_to_back(const std::string& program, const std::vector<std::string>& env) {
  bench::McpProcess server(program, env);
  timed_search(server, fixtures::kCorpusRareTerm);
  timed_search(server, fixtures::kCorpusCommonTerm);
  const auto before = server.processor_time();
  std::vector<double> rare, common;
  for (int i = 0; i < kRareCalls; ++i) {
    rare.push_back(timed_search(server, fixtures::kCorpusRareTerm));
  }
  for (int i = 0; i < kCommonCalls; ++i) {
    common.push_back(timed_search(server, fixtures::kCorpusCommonTerm));
  }
  return {server.processor_time() - before, bench::median(rare), bench::median(common)};
}

// Pings every kPingEvery for kAfterTheCalls and returns the slowest answer, in milliseconds.
double slowest_ping(bench::McpProcess& server) {
  double slowest = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto next = start; next < start + kAfterTheCalls; next += kPingEvery) {
    std::this_thread::sleep_until(next);
    slowest = std::max(slowest, server.ping().count());
  }
  return slowest;
}

struct Bursts {
  double slowest_ping_ms = 0;
  double resident_after_mib = 0;  // kAfterTheCalls after the last burst's last answer
};

Bursts run_bursts(const std::string& program, const std::vector<std::string>& env) {
  bench::McpProcess server(program, env);
  Bursts run;
  for (int b = 0; b < kBursts; ++b) {
    server.send_searches(kCallsInABurst, fixtures::kCorpusCommonTerm);
    server.read_answers(kCallsInABurst);
    run.slowest_ping_ms = std::max(run.slowest_ping_ms, slowest_ping(server));
  }
  run.resident_after_mib = server.resident_mib();
  return run;
}

// The server's memory while one call waits for an app that never answers: `env` holds a grant
// of the last kGrantDays days, and the waiting call asks for the days before it.
double run_waiting_call(const std::string& program, const std::vector<std::string>& env,
                        const std::filesystem::path& config_dir) {
  bench::McpProcess server(program, env);
  // Ends before the server, which ends the waiting call, so that the server can end once its input
  // closes.
  testing::CliAccessDouble app(testing::DesktopAppDouble(config_dir),
                               {{.action = testing::ScriptedAnswer::Action::NoAnswer}});
  server.send_call("search", R"({"query":")" + std::string(fixtures::kCorpusRareTerm) +
                                 R"(","from":"2000-01-01T00:00:00Z","to":"2000-01-02T00:00:00Z"})");
  if (!app.await_received(1)) throw std::runtime_error("the call never asked the app");
  server.send_searches(kCallsInABurst, fixtures::kCorpusCommonTerm);
  server.read_answers(kCallsInABurst);
  std::this_thread::sleep_for(kAfterTheCalls);
  return server.resident_mib();
}

struct Figures {
  std::vector<BackToBack> back_to_back;
  std::vector<Bursts> bursts;
  std::vector<double> waiting_mib;
};

const std::vector<std::string> kCases = {"back_to_back", "bursts", "waiting"};

struct Options {
  int runs = kDefaultRuns;
  std::vector<std::string> against;
  std::vector<std::string> cases = kCases;
  bool runs_case(std::string_view name) const {
    return std::find(cases.begin(), cases.end(), name) != cases.end();
  }
};

void print_cpu_row(const std::string& name, const bench::McpProcess::ProcessorTime& cpu) {
  std::printf("%-48s %14.2f %14.2f %14.2f\n", name.c_str(), cpu.user, cpu.system, cpu.total());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options;
    const auto index = bench::read_command_line(
        argc, argv,
        {.about = "What giving freed memory back costs `zarvo mcp` on the generated index and what "
                  "it holds afterwards, beside other builds of the program.",
         .options = {
             bench::runs_option(options.runs, "runs the cases N times (default 3)"),
             {"--cases", "NAMES", "runs only the cases named, of back_to_back,bursts,waiting",
              [&options](std::string_view value) {
                options.cases = bench::known_names("--cases", value, kCases);
              }},
             {"--against", "PATH",
              "runs the program at PATH as well, as the build's floor (repeatable)",
              [&options](std::string_view value) {
                options.against.push_back(bench::runnable_program("--against", value));
              }}}});
    bench::prepare_generated_index(index);
    // Short, as the app's socket lies in the configuration directory.
    const testing::ShortTempDir home;
    const testing::ShortTempDir waiting_home;
    const auto environment = bench::granted_client_environment(index, home.path());
    const auto waiting_environment =
        bench::granted_client_environment(index, waiting_home.path(), kGrantDays);

    std::vector<std::string> programs = {ZARVO_PROGRAM_PATH};
    programs.insert(programs.end(), options.against.begin(), options.against.end());
    std::map<std::string, Figures> figures;
    int over_bound = 0;
    for (int r = 1; r <= options.runs; ++r) {
      std::vector<std::string> order = programs;
      std::rotate(order.begin(), order.begin() + (r - 1) % order.size(), order.end());
      for (const auto& program : order) {
        auto& of = figures[program];
        // Only the cases that run are measured and printed.
        std::optional<BackToBack> calls;
        std::optional<Bursts> bursts;
        std::optional<double> waiting_mib;
        if (options.runs_case("back_to_back")) {
          calls = of.back_to_back.emplace_back(run_back_to_back(program, environment));
        }
        if (options.runs_case("bursts")) {
          bursts = of.bursts.emplace_back(run_bursts(program, environment));
        }
        if (options.runs_case("waiting")) {
          waiting_mib = of.waiting_mib.emplace_back(
              run_waiting_call(program, waiting_environment, waiting_home.path() / "config"));
        }
        std::printf("run %d, %s", r, program.c_str());
        const char* separator = ": ";
        if (calls) {
          std::printf(
              "%sback to back: server CPU %.2f s (user %.2f s, system %.2f s), median call %.0f ms "
              "rare, %.0f ms common",
              separator, calls->cpu.total(), calls->cpu.user, calls->cpu.system, calls->rare_ms,
              calls->common_ms);
          separator = "; ";
        }
        if (bursts) {
          std::printf("%sbursts: slowest ping %.1f ms, resident %.1f MiB after 5 s", separator,
                      bursts->slowest_ping_ms, bursts->resident_after_mib);
          separator = "; ";
        }
        if (waiting_mib) std::printf("%swaiting call: resident %.1f MiB", separator, *waiting_mib);
        std::printf("\n");
        std::fflush(stdout);
        if (program != programs.front()) continue;
        if (bursts && bursts->slowest_ping_ms > kStatedSlowestPingMs) {
          std::fprintf(stderr, "run %d: a ping after a burst past the stated %.0f ms\n", r,
                       kStatedSlowestPingMs);
          ++over_bound;
        }
        if (bursts && bursts->resident_after_mib > kStatedAfterBurstsMiB) {
          std::fprintf(stderr, "run %d: resident after the bursts past the stated %.0f MiB\n", r,
                       kStatedAfterBurstsMiB);
          ++over_bound;
        }
        if (waiting_mib && *waiting_mib > kStatedWhileWaitingMiB) {
          std::fprintf(stderr, "run %d: resident beside a waiting call past the stated %.0f MiB\n",
                       r, kStatedWhileWaitingMiB);
          ++over_bound;
        }
      }
    }

    // Sums over the runs, so that one noisy run weighs no more than its share.
    const auto total_cpu = [](const Figures& f) {
      bench::McpProcess::ProcessorTime sum;
      for (const auto& run : f.back_to_back) {
        sum.user += run.cpu.user;
        sum.system += run.cpu.system;
      }
      return sum;
    };
    const auto median_of = [](const auto& runs, auto field) {
      std::vector<double> values;
      for (const auto& run : runs) values.push_back(field(run));
      return bench::median(values);
    };
    if (options.runs_case("back_to_back")) {
      std::printf("\n%-48s %14s %14s %14s\n", "back-to-back server processor time, all runs",
                  "user s", "system s", "total s");
      for (const auto& program : programs) print_cpu_row(program, total_cpu(figures[program]));
    }
    const Figures& own = figures[programs.front()];
    for (std::size_t p = 1; p < programs.size(); ++p) {
      const Figures& other = figures[programs[p]];
      std::printf("\nthe build's zarvo beside %s as its floor", programs[p].c_str());
      bench::print_ratio_header("value");
      if (options.runs_case("back_to_back")) {
        bench::print_ratio_row("back_to_back/cpu_total_s", total_cpu(own).total(),
                               total_cpu(other).total());
        bench::print_ratio_row("back_to_back/cpu_system_s", total_cpu(own).system,
                               total_cpu(other).system);
        const auto rare = [](const BackToBack& b) { return b.rare_ms; };
        const auto common = [](const BackToBack& b) { return b.common_ms; };
        bench::print_ratio_row("back_to_back/median_rare_call_ms",
                               median_of(own.back_to_back, rare),
                               median_of(other.back_to_back, rare));
        bench::print_ratio_row("back_to_back/median_common_call_ms",
                               median_of(own.back_to_back, common),
                               median_of(other.back_to_back, common));
      }
      if (options.runs_case("bursts")) {
        const auto ping = [](const Bursts& b) { return b.slowest_ping_ms; };
        const auto after = [](const Bursts& b) { return b.resident_after_mib; };
        bench::print_ratio_row("bursts/slowest_ping_ms/median", median_of(own.bursts, ping),
                               median_of(other.bursts, ping));
        bench::print_ratio_row("bursts/resident_after_5s_mib/median", median_of(own.bursts, after),
                               median_of(other.bursts, after));
      }
      if (options.runs_case("waiting")) {
        bench::print_ratio_row("waiting_call/resident_mib/median", bench::median(own.waiting_mib),
                               bench::median(other.waiting_mib));
      }
    }
    if (over_bound > 0) {
      std::fprintf(stderr, "mcp_give_back_bench: %d figures passed a stated bound\n", over_bound);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mcp_give_back_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
