// The built `zarvo` started with some of its standard streams closed, as a careless caller starts
// it (`zarvo mcp 0<>requests >&-`): a data command, `access` and `mcp`, each with standard input,
// output or error closed, and with its input opened for reading and writing on the request file
// while its output is closed. The status and the message say what the stream's closing says, and
// no file of the program, nor the input, receives what was meant for a stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/program_runs.h"
#include "fixtures/capture_index_fixture.h"
#include "fixtures/search_documents.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

using testing::agent_grant;
using testing::AppConfig;
using testing::capture_sample;
using testing::read_all;
using testing::read_file;
using testing::rfc3339;
using testing::spawn_zarvo;
using testing::write_file;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What one standard descriptor of the child is.
enum class Stream {
  Closed,
  Pipe,            // read by the test (standard output and error)
  Input,           // the request file, for reading (standard input)
  InputAndOutput,  // the request file, for reading and writing (standard input)
  Full,            // /dev/full, on which every write fails with ENOSPC (standard output)
  Unread,          // a pipe whose reader has gone: every write fails with EPIPE (standard output)
  ReadLate         // a pipe of one page, non-blocking on the program's side, that the test reads
                   // only once it is full (standard output)
};

enum class Command { Search, SearchWithoutGrant, AccessStatus, Mcp };

std::vector<std::string> arguments(Command command) {
  switch (command) {
    case Command::Search:
      return {"search", "--query", "marzipan"};
    case Command::SearchWithoutGrant:
      return {"--no-prompt", "search", "--query", "marzipan"};
    case Command::AccessStatus:
      return {"access", "status"};
    case Command::Mcp:
      return {"mcp"};
  }
  return {};
}

// The requests of an MCP client: the handshake and one search.
const std::string kRequests =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"raw","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search",)"
    R"("arguments":{"query":"marzipan"}}})"
    "\n";

// Every regular file below `dirs`, with its bytes.
std::map<fs::path, std::string> files_below(const std::vector<fs::path>& dirs) {
  std::map<fs::path, std::string> files;
  for (const auto& dir : dirs) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) files[entry.path()] = read_file(entry.path());
    }
  }
  return files;
}

struct StreamsRun {
  int status = -1;
  std::string out;
  std::string err;
  bool filled = false;  // the pipe read late was full before it was read
};

// Runs `arguments` with the three descriptors as given; a pipe's text is read until the child
// has closed it.
StreamsRun run(const AppConfig& app, const std::vector<std::string>& arguments,
               const std::vector<Stream>& streams, const fs::path& requests) {
  std::vector<int> given;
  std::vector<int> readers;
  int watched = -1;  // a copy of the write end of the pipe read late, to see it full
  for (const Stream stream : streams) {
    int fd = -1;
    int reader = -1;
    if (stream == Stream::Pipe || stream == Stream::Unread || stream == Stream::ReadLate) {
      int ends[2];
      EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      reader = ends[0];
      fd = ends[1];
      if (stream == Stream::Unread) {
        ::close(reader);
        reader = -1;
      }
      if (stream == Stream::ReadLate) {
        EXPECT_EQ(::fcntl(fd, F_SETPIPE_SZ, 4096), 4096);
        EXPECT_EQ(::fcntl(fd, F_SETFL, O_NONBLOCK), 0);
        watched = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      }
    } else if (stream == Stream::Full) {
      fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
      EXPECT_GE(fd, 0);
    } else if (stream != Stream::Closed) {
      const int mode = stream == Stream::Input ? O_RDONLY : O_RDWR;
      fd = ::open(requests.c_str(), mode | O_CLOEXEC);
      EXPECT_GE(fd, 0);
    }
    given.push_back(fd);
    readers.push_back(reader);
  }
  const pid_t pid = spawn_zarvo(app, arguments, given[0], given[1], given[2]);
  for (const int fd : given) {
    if (fd >= 0) ::close(fd);
  }
  StreamsRun done;
  if (watched >= 0) {
    done.filled = testing::wait_until_pipe_full(watched, pid);
    ::close(watched);
  }
  if (readers[1] >= 0) done.out = read_all(readers[1]);
  if (readers[2] >= 0) done.err = read_all(readers[2]);
  for (const int fd : readers) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    done.status = WEXITSTATUS(status);
  }
  return done;
}

constexpr const char* kOutputClosed = "failed to write standard output: Bad file descriptor\n";

struct Case {
  const char* name;
  Command command;
  std::vector<Stream> streams;  // descriptors 0, 1 and 2
  int status;
  std::string err;           // standard error exactly, when it is a pipe
  std::string out_start;     // standard output begins with this, when it is a pipe
  std::size_t audit_events;  // events the run appends to the audit file
};

TEST(StandardStreamsBinary, AClosedStreamKeepsItsOutcomeAndNoFileReceivesWhatWasMeantForIt) {
  using enum Stream;
  const Case cases[] = {
      {"search, input closed", Command::Search, {Closed, Pipe, Pipe}, 0, "", "{", 1},
      {"search, output closed", Command::Search, {Input, Closed, Pipe}, 74, kOutputClosed, "", 1},
      {"search, error closed", Command::Search, {Input, Pipe, Closed}, 0, "", "{", 1},
      {"search, input read-write, output closed",
       Command::Search,
       {InputAndOutput, Closed, Pipe},
       74,
       kOutputClosed,
       "",
       1},
      {"search, all three closed", Command::Search, {Closed, Closed, Closed}, 74, "", "", 1},
      {"refused search, output closed: the refusal's status wins",
       Command::SearchWithoutGrant,
       {Input, Closed, Pipe},
       10,
       "CLI Access approval is required.\n",
       "",
       1},
      {"access, input closed", Command::AccessStatus, {Closed, Pipe, Pipe}, 0, "", "Client: ", 0},
      {"access, output closed",
       Command::AccessStatus,
       {Input, Closed, Pipe},
       74,
       kOutputClosed,
       "",
       0},
      {"access, error closed", Command::AccessStatus, {Input, Pipe, Closed}, 0, "", "Client: ", 0},
      {"access, input read-write, output closed",
       Command::AccessStatus,
       {InputAndOutput, Closed, Pipe},
       74,
       kOutputClosed,
       "",
       0},
      {"mcp, input closed",
       Command::Mcp,
       {Closed, Pipe, Pipe},
       20,
       "failed to open standard input: Bad file descriptor\n",
       "",
       0},
      {"mcp, output closed",
       Command::Mcp,
       {Input, Closed, Pipe},
       20,
       "failed to open standard output: Bad file descriptor\n",
       "",
       0},
      {"mcp, error closed",
       Command::Mcp,
       {Input, Pipe, Closed},
       0,
       "",
       R"({"jsonrpc":"2.0","id":1,"result":)",
       1},
      {"mcp, input read-write, output closed",
       Command::Mcp,
       {InputAndOutput, Closed, Pipe},
       20,
       "failed to open standard output: Bad file descriptor\n",
       "",
       0},
  };
  const fs::path shared_keys = capture_sample().key_dir();
  const fs::path shared_index = capture_sample().save_dir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppConfig app;
    if (c.command != Command::SearchWithoutGrant) app.files.write_grants({agent_grant({})});
    const fs::path requests = app.dir.path() / "requests.jsonl";
    write_file(requests, kRequests);
    const auto before = files_below({app.dir.path(), shared_keys, shared_index});

    const StreamsRun done = run(app, arguments(c.command), c.streams, requests);

    EXPECT_EQ(done.status, c.status) << done.err;
    if (c.streams[2] == Stream::Pipe) EXPECT_EQ(done.err, c.err);
    if (c.streams[1] == Stream::Pipe)
      EXPECT_EQ(done.out.substr(0, c.out_start.size()), c.out_start);
    // The files that were there are whole: the grants file and the audit file still read as the
    // app reads them, the audit file with the run's events appended; every other one, the
    // request file, the capture index, its key and identity files among them, is unchanged.
    const auto after = files_below({app.dir.path(), shared_keys, shared_index});
    for (const auto& [path, bytes] : before) {
      SCOPED_TRACE(path.string());
      ASSERT_TRUE(after.contains(path));
      if (path == app.files.grants_path()) {
        Json grants;
        ASSERT_NO_THROW(grants = app.files.read_grants());
        ASSERT_EQ(grants.at("grants").size(), 1u);
        EXPECT_EQ(grants["grants"][0].at("id"), "g-agent");
      } else if (path != app.files.audit_path()) {
        EXPECT_EQ(after.at(path), bytes);
      }
    }
    std::size_t events = 0;
    if (after.contains(app.files.audit_path())) {
      ASSERT_NO_THROW(events = app.files.read_audit_events().size());
    }
    EXPECT_EQ(events, c.audit_events);
  }
}

// A standard output that takes no write, opened as it should be: every command says why its
// write failed, the same way, and ends with its own status, 74 but for `mcp`, whose server ends
// with 20 and counts a reader that went away as a client that went away.
TEST(StandardStreamsBinary, EveryCommandThatCannotWriteItsOutputNamesTheReason) {
  using enum Stream;
  const auto made = capture_sample().made_at();
  const std::vector<std::string> timeline = {"timeline", "--from", rfc3339(made - 120h), "--to",
                                             rfc3339(made)};
  const std::string no_space = "failed to write standard output: No space left on device\n";
  const std::string broken_pipe = "failed to write standard output: Broken pipe\n";
  struct OutputCase {
    const char* name;
    std::vector<std::string> arguments;
    Stream output;
    int status;
    std::string err;
  };
  const OutputCase cases[] = {
      {"search", {"search", "--query", "marzipan"}, Full, 74, no_space},
      {"search", {"search", "--query", "marzipan"}, Unread, 74, broken_pipe},
      {"search, TOON", {"--format", "toon", "search", "--query", "marzipan"}, Full, 74, no_space},
      {"search, YAML", {"--format", "yaml", "search", "--query", "x"}, Unread, 74, broken_pipe},
      {"timeline", timeline, Full, 74, no_space},
      {"timeline", timeline, Unread, 74, broken_pipe},
      {"speakers", {"speakers"}, Full, 74, no_space},
      {"speakers", {"speakers"}, Unread, 74, broken_pipe},
      {"access status", {"access", "status"}, Full, 74, no_space},
      {"access status", {"access", "status"}, Unread, 74, broken_pipe},
      {"access known-clients", {"access", "known-clients"}, Full, 74, no_space},
      {"access known-clients", {"access", "known-clients"}, Unread, 74, broken_pipe},
      {"help", {"help", "search"}, Full, 74, no_space},
      {"help", {"help", "search"}, Unread, 74, broken_pipe},
      {"version", {"--version"}, Full, 74, no_space},
      {"version", {"--version"}, Unread, 74, broken_pipe},
      {"mcp", {"mcp"}, Full, 20, no_space},
      {"mcp",
       {"mcp"},
       Unread,
       20,
       "connection closed before the initialize request was answered\n"},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.output == Full ? " into /dev/full" : " into a pipe"));
    AppConfig app;
    app.files.write_grants({agent_grant({})});
    const fs::path requests = app.dir.path() / "requests.jsonl";
    write_file(requests, kRequests);
    const StreamsRun done = run(app, c.arguments, {Input, c.output, Pipe}, requests);
    EXPECT_EQ(done.status, c.status) << done.err;
    EXPECT_EQ(done.err, c.err);
  }
}

// A capture index of the test's own whose frames of the last hour all hold "marzipan": a search
// for it, or its timeline, writes more than a page.
class ManyCaptures {
 public:
  ManyCaptures() {
    auto fixture = fixtures::CaptureIndexFixture::create(save_dir(), key_dir());
    std::vector<fixtures::ScreenDocument> documents;
    for (int i = 1; i <= 30; ++i) {
      documents.push_back(fixtures::screen_document(i, i, "marzipan note " + std::to_string(i),
                                                    rfc3339(made_at_ - std::chrono::minutes(i))));
    }
    fixtures::insert_screen_documents(fixture, documents);
    fixture.close();
  }

  fs::path save_dir() const { return dir_.path() / "save"; }
  fs::path key_dir() const { return dir_.path() / "keys"; }
  std::chrono::system_clock::time_point made_at() const { return made_at_; }

 private:
  testing::ShortTempDir dir_;
  std::chrono::system_clock::time_point made_at_ = std::chrono::system_clock::now();
};

// A standard output left non-blocking by whoever shares it, whose reader comes late: the program
// waits for room and the reader gets the whole envelope, as `mcp` gets its answers out.
TEST(StandardStreamsBinary, ANonBlockingOutputReadLateGetsTheWholeEnvelope) {
  using enum Stream;
  const ManyCaptures captures;
  const std::vector<std::string> timeline = {"timeline", "--from", rfc3339(captures.made_at() - 2h),
                                             "--to", rfc3339(captures.made_at())};
  const std::vector<std::vector<std::string>> cases = {
      {"search", "--query", "marzipan", "--limit", "30"},
      {"--format", "yaml", "search", "--query", "marzipan", "--limit", "30"},
      timeline,
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    AppConfig app;
    app.save_dir = captures.save_dir();
    app.key_dir = captures.key_dir();
    app.files.write_grants({agent_grant({})});
    const fs::path requests = app.dir.path() / "requests.jsonl";
    write_file(requests, kRequests);
    const StreamsRun done = run(app, arguments, {Input, ReadLate, Pipe}, requests);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err, "");
    // More than the pipe holds, so that the program met it full.
    EXPECT_GT(done.out.size(), 4096u);
    EXPECT_TRUE(done.filled);
    const StreamsRun direct = run(app, arguments, {Input, Pipe, Pipe}, requests);
    EXPECT_TRUE(done.out == direct.out)
        << done.out.size() << " bytes against " << direct.out.size();
  }
}

}  // namespace
}  // namespace zarvo
