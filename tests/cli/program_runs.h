// Running the built `zarvo` as callers run it, one child process per command with its environment
// given explicitly, against a small encrypted capture index shared by the tests and an app
// configuration directory of the test's own (grants file and, when asked, the app's socket).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/cli_access_double.h"
#include "fixtures/desktop_app_double.h"

namespace zarvo::testing {

inline constexpr const char* kZarvoProgram = ZARVO_PROGRAM_PATH;
// The same program with the approval waits given in its environment (approval_waits.h).
inline constexpr const char* kTestWaitsProgram = ZARVO_TEST_WAITS_PROGRAM_PATH;
// The same program whose statements stop at their first check of work.
inline constexpr const char* kSmallBudgetProgram = ZARVO_SMALL_BUDGET_PROGRAM_PATH;
// The same program whose search never ends unless its budget is used up, marking its course in
// the file that ZARVO_TEST_SEARCH_MARK names.
inline constexpr const char* kEndlessSearchProgram = ZARVO_ENDLESS_SEARCH_PROGRAM_PATH;

// `time` in UTC to the whole second, as RFC 3339 text.
std::string rfc3339(std::chrono::system_clock::time_point time);

// A capture index whose captures lie around the time it was made: a frame two hours earlier
// (bundle id, app name and window title), a recording an hour earlier with one named speaker,
// and a frame four days earlier (app name only). All three hold "marzipan".
class CaptureSample {
 public:
  CaptureSample();

  std::filesystem::path save_dir() const { return dir_.path() / "save"; }
  std::filesystem::path key_dir() const { return dir_.path() / "keys"; }
  std::chrono::system_clock::time_point made_at() const { return made_at_; }

 private:
  ShortTempDir dir_;
  std::chrono::system_clock::time_point made_at_;
};

// The one sample of the test process, made on first use.
const CaptureSample& capture_sample();

// One client's app configuration directory, short enough for a socket path. Its `bin` folder
// comes first on the child's PATH.
struct AppConfig {
  ShortTempDir dir;
  DesktopAppDouble files{dir.path() / "config"};
  std::optional<CliAccessDouble> socket;
  // The save directory that ZARVO_SAVE_DIRECTORY names, and the key directory that
  // ZARVO_CAPTURE_INDEX_KEY_DIR names; the capture sample's when not set.
  std::optional<std::filesystem::path> save_dir;
  std::optional<std::filesystem::path> key_dir;

  // ZARVO_APP_CONFIG_DIR, ZARVO_SAVE_DIRECTORY, ZARVO_CAPTURE_INDEX_KEY_DIR, HOME and PATH, and
  // in a sanitized build the child's sanitizer settings (support/child_sanitizer.h).
  std::vector<std::string> environment() const;
};

// A grant of the client "Agent", used now; all retained history without `recent_days`.
AppGrant agent_grant(std::optional<std::uint32_t> recent_days);

struct ChildRun {
  int status = -1;
  std::string out;
  std::string err;
  nlohmann::ordered_json envelope;  // standard output parsed, or null
};

// Runs `program` with "--client Agent" and `arguments`, in the app's environment with
// `extra_environment` ("NAME=value") added.
ChildRun run_zarvo(const AppConfig& app, std::vector<std::string> arguments,
                   const char* program = kZarvoProgram,
                   const std::vector<std::string>& extra_environment = {});

// Starts `program --client Agent arguments...` with `input`, `output` and `error` as its standard
// input, output and error, -1 leaving that one closed, in the app's environment with
// `extra_environment` added; its process id, or -1 when it could not be started.
pid_t spawn_zarvo(const AppConfig& app, const std::vector<std::string>& arguments, int input,
                  int output, int error, const char* program = kZarvoProgram,
                  const std::vector<std::string>& extra_environment = {});

// Everything read from `fd` until its writers have closed it.
std::string read_all(int fd);

// Waits until the pipe whose write end is `fd` takes nothing more, or until the child `pid`, when
// one is given, has ended without filling it; whether the pipe became full. A bound of a minute
// only guards against a hang.
bool wait_until_pipe_full(int fd, pid_t pid = -1);

// The object's keys in their order.
std::vector<std::string> keys(const nlohmann::ordered_json& object);

}  // namespace zarvo::testing
