// Fuzzes the MCP server one input line at a time: after the initialize handshake, the input's
// first line is sent and the input closed. The server ends (a hang is a libFuzzer timeout), it
// answers the line at most once, and an answer is one JSON-RPC 2.0 line: an object with
// "jsonrpc": "2.0", the request's id (a string or an integer), and either a result or an error
// with an integer code and a text message. Which lines are answered, and how, is told apart here
// independently of the server's reader: a message that reads is answered when it is a request
// with a readable id; a line that does not read (not JSON, not UTF-8, nested past the documented
// depth, a number out of range, a lone surrogate) is a -32700 parse error under its id when its
// id can be read, and gets no answer otherwise: no answer when the last id member is not a whole
// value, one that runs into anything but whitespace, `,` or `}` (a key `"id"` that the reading
// stops after included), when anything follows the object, or when the id held ill-formed UTF-8.
// Tool calls reach a broker that finds no configuration directory, so nothing outside the process
// is touched.
#include <fcntl.h>
#include <sys/mman.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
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
#include "strict_json/strict_json_reader.h"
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

// The server's answers go to a file in memory: a regular file never hangs up, so the server starts
// no thread to watch it, and each run covers the same code whatever the threads' timing.
struct AnswerFile {
  int fd = ::memfd_create("answers", MFD_CLOEXEC);
  AnswerFile() {
    if (fd < 0) fuzz::fail("a file in memory opens", "");
  }
  ~AnswerFile() { ::close(fd); }
  AnswerFile(const AnswerFile&) = delete;
  AnswerFile& operator=(const AnswerFile&) = delete;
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

// What the server makes of a line, found with nlohmann's reader and the limits the server
// documents rather than with the server's own reader: a message, a line it cannot read, or one
// whose reading this oracle cannot tell.
struct LineReading {
  enum class Kind { Message, Unreadable, Unknown } kind = Kind::Unknown;
  Json message;  // Kind::Message
  // Kind::Unreadable: whether `id` is known, and the id the server answers the line under, if any.
  bool id_known = false;
  std::optional<Json> id;
};

// Watches nlohmann's SAX events over a line for what decides how the server reads it: nesting
// past StrictJsonReader::kMaxDepth outside `params.arguments`, which the server keeps as text and
// only checks for syntax; where the reading stopped; and the last `id` member of the outer object
// when its value is a whole string or integer, followed by a `,` or the closing `}`. From its key
// until its value is whole, an `id` member leaves the line with no id, also when the reading stops
// before its `:`, and so does anything after the outer object.
class LineWatch : public nlohmann::json_sax<Json> {
 public:
  bool too_deep = false;
  bool failed = false;
  // The reading stopped on a number out of range or a lone surrogate escape, which the server's
  // syntax check lets pass and its reading of values refuses.
  bool failed_on_value = false;
  // It stopped inside `params.arguments`, or at its value.
  bool failed_in_arguments = false;
  std::optional<Json> id;

  bool null() override { return scalar(Json()); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
  bool string(string_t& value) override { return scalar(Json(value)); }
  bool binary(binary_t&) override { return scalar(Json()); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    frames_.back().key = name;
    awaiting_value_ = true;
    if (frames_.size() == 1) {
      confirm_id();
      if (name == "id") {
        id.reset();
        id_pending_ = true;
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // The message's own words: what follows "last read" is the line's text, which may hold any
    // words, "while parsing object key" among them.
    std::string_view what = error.what();
    what = what.substr(0, what.find("; last read: '"));
    failed = true;
    failed_on_value = what.find("number overflow") != std::string_view::npos ||
                      what.find("surrogate") != std::string_view::npos;
    failed_in_arguments = arguments_ != 0 || (awaiting_value_ && at_arguments());
    if (outer_closed_) {
      id.reset();
    } else if (frames_.size() == 1 &&
               what.find("while parsing object key") != std::string_view::npos) {
      // After a `,` the reader wants the next key: the id before it was whole.
      confirm_id();
    }
    if (id_pending_) id.reset();
    return false;
  }

 private:
  struct Frame {
    bool object = false;
    std::string key;
  };

  // Whether the next value is the `arguments` member of an object `params` of the outer object.
  bool at_arguments() const {
    return frames_.size() == 2 && frames_[0].object && frames_[0].key == "params" &&
           frames_[1].object && frames_[1].key == "arguments";
  }

  void value_starts(const Json& scalar_value, bool container) {
    if (awaiting_value_ && at_arguments() && container) arguments_ = frames_.size() + 1;
    awaiting_value_ = false;
    // An object or array is no id: the id stays unset from the key on.
    if (frames_.size() == 1 && frames_[0].object && frames_[0].key == "id" && !container &&
        (scalar_value.is_string() || scalar_value.is_number_integer())) {
      id = scalar_value;
    }
  }

  bool scalar(const Json& value) {
    value_starts(value, false);
    return true;
  }

  bool open(bool object) {
    value_starts(Json(), true);
    frames_.push_back(Frame{object, {}});
    if (frames_.size() > StrictJsonReader::kMaxDepth && arguments_ == 0) too_deep = true;
    return true;
  }

  bool close() {
    if (frames_.size() == 1) {
      confirm_id();
      outer_closed_ = true;
    }
    if (frames_.size() == arguments_) arguments_ = 0;
    frames_.pop_back();
    return true;
  }

  void confirm_id() { id_pending_ = false; }

  std::vector<Frame> frames_;
  std::size_t arguments_ = 0;  // the depth of the open `params.arguments` container, if any
  bool awaiting_value_ = false;
  // An `id` member has begun and its value is not yet followed by `,`/`}`.
  bool id_pending_ = false;
  bool outer_closed_ = false;
};

// The line as well-formed UTF-8, each ill-formed sequence read by ICU as `substitute`.
std::string repaired_utf8(std::string_view line, UChar32 substitute) {
  const auto size = static_cast<std::int32_t>(line.size());
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(nullptr, 0, &length, line.data(), size, substitute, nullptr, &status);
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), length, &length, line.data(), size, substitute, nullptr,
                       &status);
  if (U_FAILURE(status)) fuzz::fail("ICU reads the line", line);
  std::string repaired;
  icu::UnicodeString(units.data(), length).toUTF8String(repaired);
  return repaired;
}

// A NUL byte is no JSON anywhere in a line; nlohmann is given the text before it.
LineWatch watch(std::string_view text) {
  LineWatch watch;
  const bool whole = Json::sax_parse(text.substr(0, text.find('\0')), &watch);
  if (whole && text.find('\0') != std::string_view::npos) {
    // The NUL follows the whole value: the id belongs to no whole message.
    watch.failed = true;
    watch.id.reset();
  }
  return watch;
}

LineReading read_like_the_server(std::string_view line) {
  using Kind = LineReading::Kind;
  // A line that is not UTF-8 is never a message; its id is looked for once the ill-formed
  // sequences are set aside.
  const std::string repaired = repaired_utf8(line, 0xFFFD);
  const bool utf8 = repaired == line;
  const LineWatch read = watch(repaired);
  if (read.failed && read.failed_on_value && read.failed_in_arguments) {
    return {Kind::Unknown, Json(), false, std::nullopt};
  }
  if (utf8 && !read.failed && !read.too_deep) {
    return {Kind::Message, Json::parse(line), false, std::nullopt};
  }
  std::optional<Json> id = read.id;
  // An id that held an ill-formed sequence reads otherwise with another stand-in for it.
  if (!utf8 && id && watch(repaired_utf8(line, 0xE000)).id != id) id.reset();
  return {Kind::Unreadable, Json(), !read.failed_on_value, id};
}

// The shape every answer has.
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
}

int error_code(const Json& answer) {
  return answer.contains("error") ? answer["error"].value("code", 0) : 0;
}

// What the server must do with a line it reads as a message: a request with a readable id is
// answered under it, -32600 when it is not JSON-RPC 2.0; a line with no readable id, a
// notification and a response to a request of the server's are not answered.
void check_message(std::string_view line, const Json& message, const std::optional<Json>& answer) {
  const bool readable_id = message.is_object() && message.contains("id") &&
                           (message["id"].is_string() || message["id"].is_number_integer());
  if (!readable_id) {
    fuzz::check(!answer, "a message without a readable id is not answered", line);
    return;
  }
  const bool response =
      !message.contains("method") && (message.contains("result") || message.contains("error"));
  if (response) {
    fuzz::check(!answer, "a response is not answered", line);
    return;
  }
  fuzz::check(answer.has_value(), "a request with a readable id is answered", line);
  fuzz::check((*answer)["id"] == message["id"], "an answer echoes the request's id", line,
              answer->dump());
  fuzz::check(error_code(*answer) != -32700, "a message that reads is not a parse error", line,
              answer->dump());
  if (message.contains("method") && message.value("jsonrpc", Json()) != "2.0") {
    fuzz::check(error_code(*answer) == -32600,
                "a request that is not JSON-RPC 2.0 is refused as invalid", line, answer->dump());
  }
}

// A line the server cannot read is answered with -32700 under its id when one can be read, and
// not at all otherwise.
void check_unreadable(std::string_view line, const LineReading& reading,
                      const std::optional<Json>& answer) {
  if (answer) {
    fuzz::check(error_code(*answer) == -32700, "a line that cannot be read is a parse error", line,
                answer->dump());
  }
  if (!reading.id_known) return;
  fuzz::check(answer.has_value() == reading.id.has_value(),
              "a line that cannot be read is answered exactly when its id can be read", line,
              answer ? answer->dump() : "no answer");
  if (answer) {
    fuzz::check((*answer)["id"] == *reading.id, "an answer echoes the line's id", line,
                answer->dump());
  }
}

}  // namespace
}  // namespace zarvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  std::string_view line = fuzz::as_text(data, size);
  line = line.substr(0, line.find('\n'));

  Pipe input;
  AnswerFile output;
  write_all(input.write_end, kHandshake);
  write_all(input.write_end, std::string(line) + "\n");
  input.close_write();
  const auto served =
      testing::run_async(serve_on(BrokerClientIdentity::default_cli(), false,
                                  unreachable_services(), input.read_end, output.fd));
  fuzz::check(served.has_value(), "the server ends well when its input ends", line,
              served ? "" : served.error().message);
  if (::lseek(output.fd, 0, SEEK_SET) != 0) fuzz::fail("the answers are read back", line);
  const std::vector<std::string> answers = read_lines(output.fd);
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
  std::optional<Json> answer;
  if (answers.size() == 2) {
    check_answer(line, answers[1 - handshake]);
    answer = Json::parse(answers[1 - handshake]);
  }
  const LineReading reading = read_like_the_server(line);
  switch (reading.kind) {
    case LineReading::Kind::Message:
      check_message(line, reading.message, answer);
      break;
    case LineReading::Kind::Unreadable:
      check_unreadable(line, reading, answer);
      break;
    case LineReading::Kind::Unknown:
      break;
  }
  return 0;
}
