// What one `zarvo search` process holds while it waits on a reader that takes nothing, on the
// generated 1,000,000-document capture index, run as the bench client with a standing grant of all
// retained history (granted_client.h). Its standard output is a pipe of 4 KiB that is read only
// once the process blocks writing into it: then its resident memory (VmRSS) and its threads are
// read from /proc, the pipe is read to its end, and wait4 gives its peak resident set and processor
// time. The whole answer must then have arrived, with status 0. The shapes, at --limit 100:
//   pr_x8   pr* written 8 times
//   common  a word most documents hold
// The build's `zarvo` is compared with each program named by --against=PATH: each run takes every
// shape in turn, and every program once for each shape, in an order turned round from one run to
// the next. Per shape, every run and the medians are printed, then each other program's median
// resident memory while blocked and peak as the floor of the build's. A process of the build's
// program that holds more than the stated 128 MiB while blocked, or of any program that does not
// answer whole, ends the benchmark with status 1.
//
// --runs=N runs every shape N times (default 3); --help lists the options. The index and its
// options: generated_index.h.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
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
constexpr int kPipeBytes = 4096;
constexpr const char* kLimit = "100";
constexpr double kStatedWhileBlockedMiB = 128;
// A backstop against a process that never blocks nor ends, far above any answer's time.
constexpr auto kGiveUpAfter = std::chrono::minutes(5);

struct Shape {
  std::string name;
  std::string query;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"pr_x8", "pr* pr* pr* pr* pr* pr* pr* pr*"},
      {"common", std::string(fixtures::kCorpusCommonTerm)},
  };
  return all;
}

struct Measurement {
  double held_mib = 0;  // resident while blocked on the reader
  double threads = 0;   // while blocked
  double peak_mib = 0;
  double cpu_s = 0;
  double answer_kib = 0;
  std::string status;
};

// The value of field `name` (as "VmRSS:") in /proc/PID/status, in its own unit; -1 when absent.
double status_field(pid_t pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name)) return std::stod(line.substr(name.size()));
  }
  return -1;
}

// The process's main thread sleeps in a write to a pipe (the kernel's wait channel names its pipe
// write, anonymous or not). Where the kernel hides the channel ("0"), a sleeping writer of a full
// pipe can only be waiting for room in it.
bool writer_waits(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto after_name = text.rfind(')');
  if (after_name == text.npos || after_name + 2 >= text.size()) return false;
  if (text[after_name + 2] != 'S') return false;
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string channel;
  wchan >> channel;
  return channel.ends_with("pipe_write") || channel == "0";
}

bool pipe_full(int read_end) {
  int queued = 0;
  return ::ioctl(read_end, FIONREAD, &queued) == 0 && queued >= kPipeBytes;
}

std::string read_to_end(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// How the process ended and whether its answer came whole: a JSON envelope with its data.
std::string status_of(int wait_status, const std::string& answer, const std::string& errors) {
  if (!WIFEXITED(wait_status)) return "signal " + std::to_string(WTERMSIG(wait_status));
  if (WEXITSTATUS(wait_status) != 0) {
    return "exit " + std::to_string(WEXITSTATUS(wait_status)) + ": " +
           errors.substr(0, errors.find('\n'));
  }
  const auto envelope = nlohmann::json::parse(answer, nullptr, false);
  if (envelope.is_discarded() || !envelope.contains("data")) return "answer not whole";
  return "answered";
}

Measurement measure(const std::string& program, const Shape& shape,
                    const std::vector<std::string>& environment,
                    const std::filesystem::path& errors_file) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::fcntl(out[1], F_SETPIPE_SZ, kPipeBytes) < 0) {
    throw std::runtime_error("cannot make the pipe 4 KiB");
  }
  const int errors = ::open(errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (errors < 0) throw std::runtime_error("cannot open " + errors_file.string());
  const pid_t pid = bench::spawn_process({program, "--client", bench::kBenchClient, "search",
                                          "--query", shape.query, "--limit", kLimit},
                                         environment, -1, out[1], errors);
  ::close(out[1]);
  ::close(errors);

  Measurement m;
  const auto give_up = std::chrono::steady_clock::now() + kGiveUpAfter;
  bool blocked = false;
  while (std::chrono::steady_clock::now() < give_up) {
    if (pipe_full(out[0]) && writer_waits(pid)) {
      m.held_mib = status_field(pid, "VmRSS:") / 1024.0;
      m.threads = status_field(pid, "Threads:");
      blocked = true;
      break;
    }
    siginfo_t ended{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == pid) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string answer = read_to_end(out[0]);
  ::close(out[0]);
  int wait_status = 0;
  rusage usage{};
  ::wait4(pid, &wait_status, 0, &usage);
  m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  m.cpu_s = bench::seconds_of(usage.ru_utime) + bench::seconds_of(usage.ru_stime);
  m.answer_kib = static_cast<double>(answer.size()) / 1024.0;
  m.status = status_of(wait_status, answer, testing::read_file(errors_file));
  if (!blocked && m.status == "answered") m.status = "never blocked";
  return m;
}

Measurement median_of(const std::vector<Measurement>& runs) {
  const auto figure = [&runs](double Measurement::*field) {
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(run.*field);
    return bench::median(values);
  };
  const bool all_answered =
      std::ranges::all_of(runs, [](const Measurement& run) { return run.status == "answered"; });
  return {figure(&Measurement::held_mib),   figure(&Measurement::threads),
          figure(&Measurement::peak_mib),   figure(&Measurement::cpu_s),
          figure(&Measurement::answer_kib), all_answered ? "answered" : "not all answered"};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int runs = kDefaultRuns;
    std::vector<bench::Program> programs = {{"built", ZARVO_PROGRAM_PATH, ""}};
    const auto index = bench::read_command_line(
        argc, argv,
        {.about = "The resident memory of one `zarvo search` process while it waits on a reader "
                  "that takes nothing, and its peak, per shape of query on the generated index, "
                  "beside other builds of the program.",
         .options = {bench::runs_option(runs, "runs every shape N times (default 3)"),
                     {"--against", "PATH",
                      "runs the program at PATH as well, as the build's floor (repeatable)",
                      [&programs](std::string_view value) {
                        programs.push_back(bench::against(value));
                      }}}});
    bench::prepare_generated_index(index);
    const testing::TempDir home;
    const auto environment = bench::granted_client_environment(index, home.path());
    const auto errors_file = home / "errors";
    bench::print_programs(programs);

    int failed = 0;
    const auto results = bench::run_in_turn<Measurement>(
        runs, shapes().size(), programs.size(), [&](int r, std::size_t s, std::size_t p) {
          const Measurement m = measure(programs[p].path, shapes()[s], environment, errors_file);
          if (m.status != "answered" || (p == 0 && m.held_mib > kStatedWhileBlockedMiB)) ++failed;
          std::printf(
              "run %d, %s, %s: %.1f MiB while blocked (%.0f threads), peak %.1f MiB, CPU %.2f s, "
              "answer %.1f KiB, %s\n",
              r, shapes()[s].name.c_str(), programs[p].label.c_str(), m.held_mib, m.threads,
              m.peak_mib, m.cpu_s, m.answer_kib, m.status.c_str());
          std::fflush(stdout);
          return m;
        });

    const int width = bench::label_width(programs);
    for (std::size_t s = 0; s < shapes().size(); ++s) {
      std::printf(
          "\n%s: zarvo search --query \"%s\" --limit %s into a %d-byte pipe read once blocked\n"
          "%-*s %6s %12s %8s %9s %8s %10s  %s\n",
          shapes()[s].name.c_str(), shapes()[s].query.c_str(), kLimit, kPipeBytes, width, "program",
          "run", "blocked MiB", "threads", "peak MiB", "CPU s", "answer KiB", "status");
      bench::each_row(
          programs, results[s], median_of,
          [width](const std::string& program, const std::string& run, const Measurement& m) {
            std::printf("%-*s %6s %12.1f %8.0f %9.1f %8.2f %10.1f  %s\n", width, program.c_str(),
                        run.c_str(), m.held_mib, m.threads, m.peak_mib, m.cpu_s, m.answer_kib,
                        m.status.c_str());
          });
    }
    for (std::size_t p = 1; p < programs.size(); ++p) {
      std::printf("\nthe build's zarvo beside %s as its floor", programs[p].label.c_str());
      bench::print_ratio_header("MiB");
      for (std::size_t s = 0; s < shapes().size(); ++s) {
        const Measurement own = median_of(results[s][0]);
        const Measurement other = median_of(results[s][p]);
        bench::print_ratio_row(shapes()[s].name + "/median_blocked_mib", own.held_mib,
                               other.held_mib);
        bench::print_ratio_row(shapes()[s].name + "/median_peak_mib", own.peak_mib, other.peak_mib);
      }
    }
    std::printf("\nstated: the build's zarvo holds at most %.0f MiB while blocked\n",
                kStatedWhileBlockedMiB);
    if (failed > 0) {
      std::fprintf(stderr,
                   "cli_blocked_bench: %d processes did not answer whole, or held more than "
                   "stated\n",
                   failed);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cli_blocked_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
