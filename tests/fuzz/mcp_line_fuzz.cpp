// Fuzzes the MCP server one input line at a time: after the initialize handshake, the input's
// first line is sent and the input closed. The server ends (a hang is a libFuzzer timeout), it
// answers the line at most once (a request with a readable id exactly once, a notification or a
// response never), and an answer is one JSON-RPC 2.0 line: an object with "jsonrpc": "2.0", the
// request's id (a string or an integer), and either a result or an error with an integer code and
// a text message. Tool calls reach a broker that finds no configuration directory, so nothing
// outside the process is touched.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/mcp/serve.h"
#include "fuzz/fuzz_check.h"
#include "support/async_test.h"

namespace zarvo {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kHandshake =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"fuzz","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n";

DataRequestServices unreachable_services() {
  DataRequestServices services;
  services.broker.environment.variable = [](std::string_view) -> std::optional<std::string> {
    return std::nullopt;
  };
  services.broker.environment.user_database_home = [] { return std::optional<std::string>(); };
  services.cli_access.launch_app = [](std::string_view) {};
  services.cli_access.write_notice = [](std::string_view) {};
  return services;
}

// A pipe whose buffer holds a whole exchange, so that one thread can write, serve, then read.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) fuzz::fail("a pipe opens", "");
    read_end = ends[0];
    write_end = ends[1];
    ::fcntl(write_end, F_SETPIPE_SZ, 1 << 20);
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  void close_write() {
    ::close(write_end);
    write_end = -1;
  }
};

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote <= 0) fuzz::fail("the request is written", bytes);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

std::vector<std::string> read_lines(int fd) {
  std::string all;
  char chunk[65536];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
    all.append(chunk, static_cast<std::size_t>(got));
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\n', start);
    if (end == std::string::npos) fuzz::fail("every answer ends in a line break", all);
    lines.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The line as the server reads it: JSON as nlohmann reads it, except that a NUL byte, which
// nlohmann takes for the end of the text, makes it no JSON. Nesting past the server's depth limit
// is read here all the same: the server refuses such a line with its id.
Json read_like_the_server(std::string_view line) {
  if (line.find('\0') != std::string_view::npos) return Json(Json::value_t::discarded);
  return Json::parse(line, nullptr, false);
}

void check_answer(std::string_view line, const std::string& answer) {
  const Json json = Json::parse(answer, nullptr, false);
  fuzz::check(json.is_object(), "an answer is a JSON object", line, answer);
  fuzz::check(json.value("jsonrpc", "") == "2.0", "an answer says jsonrpc 2.0", line, answer);
  fuzz::check(json.contains("id") && (json["id"].is_string() || json["id"].is_number_integer()),
              "an answer carries a string or integer id", line, answer);
  fuzz::check(json.contains("result") != json.contains("error"),
              "an answer holds a result or an error", line, answer);
  if (json.contains("error")) {
    const Json& error = json["error"];
    fuzz::check(error.is_object() && error.contains("code") && error["code"].is_number_integer() &&
                    error.contains("message") && error["message"].is_string(),
                "an error has an integer code and a text message", line, answer);
  }
  // When the line reads as JSON, a readable id is the one echoed.
  const Json request = read_like_the_server(line);
  if (request.is_object() && request.contains("id") &&
      (request["id"].is_string() || request["id"].is_number_integer())) {
    fuzz::check(json["id"] == request["id"], "an answer echoes the request's id", line, answer);
  }
}

}  // namespace
}  // namespace zarvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  std::string_view line = fuzz::as_text(data, size);
  line = line.substr(0, line.find('\n'));

  Pipe input;
  Pipe output;
  write_all(input.write_end, kHandshake);
  write_all(input.write_end, std::string(line) + "\n");
  input.close_write();
  const auto served =
      testing::run_async(serve_on(BrokerClientIdentity::default_cli(), false,
                                  unreachable_services(), input.read_end, output.write_end));
  fuzz::check(served.has_value(), "the server ends well when its input ends", line,
              served ? "" : served.error().message);
  output.close_write();
  const std::vector<std::string> answers = read_lines(output.read_end);
  fuzz::check(!answers.empty() && answers.size() <= 2, "the line is answered at most once", line,
              std::to_string(answers.size()) + " answers");
  // The handshake's answer is the first that carries the server's information; the other one,
  // if any, answers the line.
  std::size_t handshake = answers.size();
  for (std::size_t i = 0; i < answers.size() && handshake == answers.size(); ++i) {
    const Json answer = Json::parse(answers[i], nullptr, false);
    if (answer.is_object() && answer.value("id", Json()) == 0 && answer.contains("result") &&
        answer["result"].is_object() && answer["result"].contains("serverInfo")) {
      handshake = i;
    }
  }
  fuzz::check(handshake < answers.size(), "the handshake is answered", line, answers[0]);
  if (answers.size() == 2) check_answer(line, answers[1 - handshake]);
  // A request whose id can be read is answered; a notification and a response to a request of
  // the server's are not.
  const Json message = read_like_the_server(line);
  if (message.is_object() && message.contains("method") && message.contains("id") &&
      (message["id"].is_string() || message["id"].is_number_integer())) {
    fuzz::check(answers.size() == 2, "a request with a readable id is answered", line);
    if (message.value("jsonrpc", Json()) != "2.0") {
      const Json answer = Json::parse(answers[1 - handshake], nullptr, false);
      fuzz::check(answer.contains("error") && answer["error"].value("code", 0) == -32600,
                  "a request that is not JSON-RPC 2.0 is refused as invalid", line,
                  answers[1 - handshake]);
    }
  }
  if (message.is_object() && !message.contains("id")) {
    fuzz::check(answers.size() == 1, "a message without an id is not answered", line);
  }
  if (message.is_object() && !message.contains("method") &&
      (message.contains("result") || message.contains("error"))) {
    fuzz::check(answers.size() == 1, "a response is not answered", line);
  }
  return 0;
}
