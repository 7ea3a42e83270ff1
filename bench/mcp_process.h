// A running `zarvo mcp` for the process benchmarks, spoken to over its standard input and output
// as the bench client (granted_client.h), with the calls that they send.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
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
  };
  // Closes the server's input, waits for it to end and returns its processor time over its life.
  ProcessorTime end();

 private:
  double status_mib(std::string_view field) const;
  // user + system so far, in clock ticks, from /proc.
  long long processor_ticks() const;

  pid_t pid_ = 0;
  bool ended_ = false;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  int id_ = 0;
  int calls_ = 0;
};

}  // namespace zarvo::bench
