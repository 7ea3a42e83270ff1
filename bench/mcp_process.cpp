// Starting `zarvo mcp`, writing calls to it and reading its answers.
#include "mcp_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "granted_client.h"

namespace zarvo::bench {

using Json = nlohmann::ordered_json;

// Two pipes carry the session: the server reads from in[0] and writes to out[1]. Once spawned, it
// runs the handshake: an initialize request under id 0, its answer, then the initialized
// notification. Because id_ starts at 0, the first call after construction gets id 1.
McpProcess::McpProcess(const std::string& program, const std::vector<std::string>& environment) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  try {
    pid_ = spawn_process({program, "--client", kBenchClient, "mcp"}, environment, in[0], out[1]);
  } catch (...) {
    // A constructor that throws never runs the destructor, so all four ends are closed here before
    // the error is rethrown.
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    throw;
  }
  ::close(in[0]);
  ::close(out[1]);
  // The server's own ends were closed just above. Without that, closing input_ would not give the
  // server end of input, and a read from output_ would not see end of file once the server exits.
  input_ = in[1];
  output_ = out[0];
  send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
       R"("2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
  // The initialize answer is read and not checked. It must be taken off the stream so that each
  // later next_line() gets the answer to a later call.
  next_line();
  send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
}

// ended_ keeps the descriptors from being closed twice and the child from being waited on twice.
McpProcess::~McpProcess() {
  if (!ended_) end();
}

// Closing input_ gives the server end of input. wait4 then blocks until it exits and returns its
// resource usage over its whole life. The exit status is not looked at.
McpProcess::ProcessorTime McpProcess::end() {
  ended_ = true;
  ::close(input_);
  int status = 0;
  rusage usage{};
  ::wait4(pid_, &status, 0, &usage);
  ::close(output_);
  return ProcessorTime{seconds_of(usage.ru_utime), seconds_of(usage.ru_stime)};
}

// Each message is one line of JSON. The loop covers partial writes, and write() blocks while the
// pipe is full, that is, while the server reads no more.
void McpProcess::send(const std::string& line) {
  const std::string bytes = line + "\n";
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto wrote = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) throw std::runtime_error("zarvo mcp stopped reading");
    done += static_cast<std::size_t>(wrote);
  }
}

// pending_ keeps the bytes read past the last newline. For example, with pending_ "a\nb" this
// returns "a" and keeps "b". A read of end of file or an error throws.
std::string McpProcess::next_line() {
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char buffer[65536];
    const auto got = ::read(output_, buffer, sizeof buffer);
    if (got <= 0) throw std::runtime_error("zarvo mcp ended");
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

// All the calls are written before any answer is read, so the server finds them queued.
void McpProcess::search(int count) {
  send_searches(count);
  read_answers(count);
}

// A limit of 0 or less leaves the argument out. With limit 5, the arguments become
// {"query":"…","limit":5}. The query goes between the quotes as it is.
void McpProcess::send_searches(int count, std::string_view query, int limit) {
  const std::string limit_argument = limit > 0 ? R"(,"limit":)" + std::to_string(limit) : "";
  for (int i = 0; i < count; ++i) {
    send_call("search", R"({"query":")" + std::string(query) + "\"" + limit_argument + "}");
  }
}

void McpProcess::send_call(std::string_view tool, std::string_view arguments) {
  send(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id_) +
       R"(,"method":"tools/call","params":{"name":")" + std::string(tool) + R"(","arguments":)" +
       std::string(arguments) + "}}");
}

// The time runs from just before the write to after the answer is parsed. The check on the
// answer's id needs this ping to be the only call outstanding.
std::chrono::duration<double, std::milli> McpProcess::ping() {
  const auto sent = std::chrono::steady_clock::now();
  send(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id_) + R"(,"method":"ping"})");
  const auto answer = Json::parse(next_line());
  const auto answered = std::chrono::steady_clock::now();
  if (answer["id"] != id_ || !answer.contains("result")) {
    throw std::runtime_error("ping failed: " + answer.dump());
  }
  return answered - sent;
}

int McpProcess::read_tool_errors(int count) {
  int errors = 0;
  for (int i = 0; i < count; ++i) {
    const auto answer = Json::parse(next_line());
    if (!answer.contains("result")) throw std::runtime_error("call failed: " + answer.dump());
    // Only an isError equal to true counts as an error. An answer with no result throws at once.
    if (answer["result"]["isError"] == true) ++errors;
  }
  return errors;
}

// Every answer is read even after a failure, so later reads stay matched to their calls. Only the
// first failure is thrown, and calls_ grows only when all succeed. Any isError other than false
// counts as a failure.
void McpProcess::read_answers(int count) {
  std::string failure;
  for (int i = 0; i < count; ++i) {
    const auto answer = Json::parse(next_line());
    if (failure.empty() && (!answer.contains("result") || answer["result"]["isError"] != false)) {
      failure = "search call failed: " + answer.dump();
    }
  }
  if (!failure.empty()) throw std::runtime_error(failure);
  calls_ += count;
}

double McpProcess::status_mib(std::string_view field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // A status line reads like "VmRSS:    2048 kB". stod skips the blanks and stops at " kB", so
    // 2048 / 1024 gives 2.0 MiB. If the field or the file is missing, the result is 0.
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0;
}

long long McpProcess::processor_ticks() const {
  const auto [user, system] = processor_ticks_apart();
  return user + system;
}

McpProcess::ProcessorTime McpProcess::processor_time() const {
  const auto [user, system] = processor_ticks_apart();
  // For example, 250 ticks at 100 ticks a second make 2.5 seconds.
  const auto ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return {static_cast<double>(user) / ticks, static_cast<double>(system) / ticks};
}

std::pair<long long, long long> McpProcess::processor_ticks_apart() const {
  std::ifstream stat_file("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // The fields after the command's name, which is in parentheses and may hold blanks: the state
  // is the third field, utime and stime the 14th and 15th.
  const auto after_name = text.rfind(')');
  // rfind finds the last ')', because the name itself may hold one.
  if (after_name == std::string::npos) throw std::runtime_error("cannot read the server's stat");
  // Adding 2 skips the ") " so the stream starts at the state.
  std::istringstream fields(text.substr(after_name + 2));
  std::string field;
  // Eleven reads throw away the fields 3 through 13.
  for (int i = 3; i < 14; ++i) fields >> field;
  long long user = 0, system = 0;
  fields >> user >> system;
  return {user, system};
}

// Samples every 100 ms until two readings match. After 600 tries, about a minute, the resident set
// is read anyway.
double McpProcess::idle_resident_mib() const {
  constexpr auto kQuiet = std::chrono::milliseconds(100);
  constexpr int kMostTries = 600;
  long long before = processor_ticks();
  for (int i = 0; i < kMostTries; ++i) {
    std::this_thread::sleep_for(kQuiet);
    const long long now = processor_ticks();
    if (now == before) break;
    before = now;
  }
  return resident_mib();
}

}  // namespace zarvo::bench
