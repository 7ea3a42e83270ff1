// The shared capture sample and the child-process runs of the program.
#include "cli/program_runs.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "cli/authorization_records.h"
#include "fixtures/capture_index_fixture.h"
#include "fixtures/search_documents.h"
#include "fixtures/speaker_rows.h"
#include "platform/child_process.h"
#include "support/child_sanitizer.h"

namespace zarvo::testing {

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

// Milliseconds since the Unix epoch; 1.5 s after the epoch gives 1500.
std::uint64_t unix_ms(Clock::time_point time) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

}  // namespace

// Floors to the whole second before formatting, so 12:00:00.900 prints as 12:00:00.
std::string rfc3339(Clock::time_point time) {
  return authorization_created_at(std::chrono::floor<std::chrono::seconds>(time));
}

// made_at_ is taken first, and every capture time below is an offset from it.
CaptureSample::CaptureSample() : made_at_(Clock::now()) {
  // The index goes under save_dir() and its key under key_dir(), the two directories that
  // AppConfig::environment hands the child when not overridden.
  auto fixture = fixtures::CaptureIndexFixture::create(save_dir(), key_dir());
  auto recent = fixtures::screen_document(1, 1, "marzipan budget review", rfc3339(made_at_ - 2h));
  recent.app_bundle_id = "com.ledger.sheets";
  recent.app_name = "Ledger Sheets";
  recent.window_title = "Budget 2026";
  // 96h puts this frame four days before made_at_.
  auto old = fixtures::screen_document(2, 2, "marzipan plan", rfc3339(made_at_ - 96h));
  old.app_name = "Ledger Sheets";
  fixtures::insert_screen_documents(fixture, {recent, old});
  // 1000 and 4000 are the same span as the speaker turn inserted below.
  auto audio = fixtures::audio_document(3, 1, "we talked about marzipan", 1000, 4000);
  audio.segment.started_at = rfc3339(made_at_ - 1h);
  audio.segment.ended_at = rfc3339(made_at_ - 55min);
  audio.absolute_start_at = audio.segment.started_at;
  audio.absolute_end_at = audio.segment.ended_at;
  fixtures::insert_audio_document(fixture, audio);
  fixtures::insert_processing_result(fixture, 1, "frame", 1, "marzipan budget review");
  fixtures::insert_processing_result(fixture, 2, "audio_segment", 1,
                                     "we talked about marzipan today");
  // The ids link the rows: cluster 1 points at person 1, and turn 1 ties cluster 1 to audio
  // segment 1, which gives the recording one named speaker.
  fixtures::insert_person_profile(fixture, {.id = 1, .display_name = "Ada Park"});
  fixtures::insert_speaker_cluster(fixture, {.id = 1, .person_id = 1});
  fixtures::insert_speaker_turn(fixture, {.id = 1,
                                          .audio_segment_id = 1,
                                          .cluster_id = 1,
                                          .start_ms = 1000,
                                          .end_ms = 4000,
                                          .transcript_text = "we talked about marzipan"});
  fixture.close();
}

const CaptureSample& capture_sample() {
  // A function-local static, built once on the first call.
  static const CaptureSample shared;
  return shared;
}

std::vector<std::string> AppConfig::environment() const {
  // PATH puts the config's bin ahead of /usr/bin and /bin, so programs placed there are found
  // first.
  std::vector<std::string> environment = {
      "ZARVO_APP_CONFIG_DIR=" + files.config_dir().string(),
      "ZARVO_SAVE_DIRECTORY=" + save_dir.value_or(capture_sample().save_dir()).string(),
      "ZARVO_CAPTURE_INDEX_KEY_DIR=" + key_dir.value_or(capture_sample().key_dir()).string(),
      "HOME=" + dir.path().string(), "PATH=" + (dir.path() / "bin").string() + ":/usr/bin:/bin"};
  const auto sanitizer = child_sanitizer_environment();
  environment.insert(environment.end(), sanitizer.begin(), sanitizer.end());
  return environment;
}

AppGrant agent_grant(std::optional<std::uint32_t> recent_days) {
  const auto now = unix_ms(Clock::now());
  // Both timestamps take the same now.
  return AppGrant{"g-agent", "Agent", "agent", "explicit", now, now, recent_days};
}

ChildRun run_zarvo(const AppConfig& app, std::vector<std::string> arguments, const char* program,
                   const std::vector<std::string>& extra_environment) {
  // "--client Agent" comes before the caller's arguments and matches the client of agent_grant.
  arguments.insert(arguments.begin(), {"--client", "Agent"});
  auto environment = app.environment();
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
  auto output =
      platform::run_child_process({.program = program, .arguments = arguments}, environment);
  // A failure to start is recorded as a test failure, and a default ChildRun with status -1 is
  // returned.
  EXPECT_TRUE(output) << (output ? "" : output.error().code.message());
  if (!output) return {};
  // A missing exit code becomes -1.
  ChildRun done{
      output->exit_code.value_or(-1), output->standard_output, output->standard_error, {}};
  // Output that is not one JSON document leaves envelope null.
  try {
    done.envelope = Json::parse(done.out);
  } catch (const Json::exception&) {
  }
  return done;
}

pid_t spawn_zarvo(const AppConfig& app, const std::vector<std::string>& arguments, int input,
                  int output, int error, const char* program,
                  const std::vector<std::string>& extra_environment) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::array<int, 3> given = {input, output, error};
  // For descriptors 0, 1 and 2: -1 closes it in the child, and any other value is duplicated onto
  // it.
  for (int target = 0; target < 3; ++target) {
    if (given[target] < 0) {
      posix_spawn_file_actions_addclose(&actions, target);
    } else {
      posix_spawn_file_actions_adddup2(&actions, given[target], target);
    }
  }
  std::vector<std::string> words = {program, "--client", "Agent"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = app.environment();
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
  std::vector<char*> argv, envp;
  // The pointers point into words and environment, which stay alive until posix_spawn returns.
  for (auto& word : words) argv.push_back(word.data());
  for (auto& entry : environment) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  return spawned == 0 ? pid : -1;
}

bool wait_until_pipe_full(int fd, pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    pollfd watched{fd, POLLOUT, 0};
    // A zero timeout: no POLLOUT means the pipe takes nothing more.
    if (::poll(&watched, 1, 0) == 0) return true;
    siginfo_t ended{};
    // WNOHANG returns at once while the child still runs, and WNOWAIT leaves it for the caller to
    // reap.
    if (pid > 0 &&
        ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == pid) {
      return false;
    }
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  // Stops on end of file and on a read error alike.
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  // ordered_json keeps insertion order, so the keys come out as the object was written.
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

}  // namespace zarvo::testing
