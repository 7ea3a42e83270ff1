// A running `zarvo mcp` for the process benchmarks, spoken to over its standard input and output
// as the bench client (granted_client.h), with the calls that they send.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures/search_corpus.h"

namespace zarvo::bench {

class McpProcess {
 public:
  // Starts `program` as `zarvo --client "Bench Client" mcp` with `environment` and initializes
  // the session.
  McpProcess(const std::string& program, const std::vector<std::string>& environment);
  McpProcess(const McpProcess&) = delete;
  McpProcess& operator=(const McpProcess&) = delete;
  // Closes the server's input and waits for it to end, unless end() did.
  ~McpProcess();

  void send(const std::string& line);
  std::string next_line();

  // Writes `count` search calls at once and reads their answers.
  void search(int count);

  // Writes `count` search calls; the writes wait while the server reads no more. The calls' ids
  // follow one another from the last id written.
  void send_searches(int count, std::string_view query = fixtures::kCorpusRareTerm, int limit = 0);
  // Writes one call of `tool` with `arguments`, a JSON object, under the next id.
  void send_call(std::string_view tool, std::string_view arguments);

  // Sends a ping and waits for its answer, the only one outstanding; returns how long that took.
  std::chrono::duration<double, std::milli> ping();
  int last_id() const { return id_; }

  // Reads `count` answers and returns how many were tool errors.
  int read_tool_errors(int count);

  // Reads `count` answers, all of them; each must be a tool result that succeeded.
  void read_answers(int count);

  int calls() const { return calls_; }

  // The server's resident set from /proc, in MiB, now and at its peak.
  double resident_mib() const { return status_mib("VmRSS:"); }
  double peak_resident_mib() const { return status_mib("VmHWM:"); }

  // Waits until the server is idle, its processor time unchanged over a tenth of a second (at
  // most a minute), and returns its resident set then, in MiB.
  double idle_resident_mib() const;

  // The processor time of all the server's threads, user and system, in seconds.
  struct ProcessorTime {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
    ProcessorTime operator-(const ProcessorTime& other) const {
      return {user - other.user, system - other.system};
    }
  };
  // The processor time of all the server's threads so far, from /proc (in steps of a clock tick).
  ProcessorTime processor_time() const;
  // Closes the server's input, waits for it to end and returns its processor time over its life.
  ProcessorTime end();

 private:
  double status_mib(std::string_view field) const;
  // user + system so far, in clock ticks, from /proc.
  long long processor_ticks() const;
  // user and system so far, in clock ticks, from /proc.
  std::pair<long long, long long> processor_ticks_apart() const;

  pid_t pid_ = 0;
  bool ended_ = false;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  int id_ = 0;
  int calls_ = 0;
};

}  // namespace zarvo::bench
