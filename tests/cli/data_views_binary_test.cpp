// Each data view on the built program's real answers, under a standing grant of all retained
// history: the keys in their order, and the members an answer leaves out when they are absent;
// filters too long to match, and an empty save directory, which names the working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/program_runs.h"
#include "platform/child_process.h"
#include "support/executable_script.h"
#include "support/temp_dir.h"
#include "support/test_names.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;
using testing::agent_grant;
using testing::AppConfig;
using testing::capture_sample;
using testing::ChildRun;
using testing::keys;
using testing::rfc3339;
using testing::run_zarvo;
using Json = nlohmann::ordered_json;

// The real answers of each data view, under a standing grant of all retained history, with an
// `xdg-open` that opens nothing. Each entry starts only the commands whose answers it checks.
class DataViewsBinary : public ::testing::Test {
 protected:
  using Keys = std::vector<std::string>;

  void SetUp() override {
    app_.files.write_grants({agent_grant(std::nullopt)});
    std::filesystem::create_directories(app_.dir.path() / "bin");
    testing::write_executable_script(app_.dir.path() / "bin" / "xdg-open", "exit 0\n");
  }

  AppConfig app_;
};

TEST_F(DataViewsBinary, RealAnswersCarryTheirKeysInOrderAndLeaveOutWhatIsAbsent) {
  const ChildRun search = run_zarvo(app_, {"search", "--query", "marzipan"});
  ASSERT_EQ(search.status, 0) << search.err;
  const Json& found = search.envelope["data"];
  EXPECT_EQ(keys(search.envelope), (Keys{"schemaVersion", "command", "client", "data"}));
  EXPECT_EQ(keys(found), (Keys{"results", "limit", "scopeClamped"}));
  std::optional<std::string> frame_id, audio_id;
  for (const Json& result : found["results"]) {
    if (result["kind"] == "frame") {
      EXPECT_EQ(keys(result), (Keys{"id", "kind", "snippet", "startedAt", "endedAt", "context"}))
          << result.dump();
      // The recent frame has a bundle id and a window title; the older one only its app name.
      if (result["context"].contains("windowTitle")) {
        frame_id = result["id"];
        EXPECT_EQ(keys(result["context"]), (Keys{"appBundleId", "appName", "windowTitle"}));
      } else {
        EXPECT_EQ(keys(result["context"]), (Keys{"appName"}));
      }
    } else {
      EXPECT_EQ(result["kind"], "audio_microphone");
      EXPECT_EQ(keys(result), (Keys{"id", "kind", "snippet", "startedAt", "endedAt", "spanStartMs",
                                    "spanEndMs"}));
      audio_id = result["id"];
    }
  }
  ASSERT_TRUE(frame_id && audio_id) << search.out;

  const ChildRun audio_text = run_zarvo(app_, {"show-text", *audio_id});
  ASSERT_EQ(audio_text.status, 0) << audio_text.err;
  EXPECT_EQ(keys(audio_text.envelope["data"]), (Keys{"id", "kind", "text", "speakers", "turns"}));
  EXPECT_EQ(audio_text.envelope["data"]["text"], "we talked about marzipan today");
  EXPECT_EQ(keys(audio_text.envelope["data"]["speakers"][0]),
            (Keys{"name", "attribution", "handle"}));
  EXPECT_EQ(keys(audio_text.envelope["data"]["turns"][0]),
            (Keys{"speaker", "startMs", "endMs", "text"}));

  const ChildRun frame_text = run_zarvo(app_, {"show-text", *frame_id});
  ASSERT_EQ(frame_text.status, 0) << frame_text.err;
  EXPECT_EQ(keys(frame_text.envelope["data"]), (Keys{"id", "kind", "text"}));

  const ChildRun opened = run_zarvo(app_, {"open", *frame_id});
  ASSERT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(opened.envelope["data"], (Json{{"id", *frame_id}, {"opened", true}}));
}

TEST_F(DataViewsBinary, SpeakersAndASearchBySpeakerCarryTheirKeysInOrder) {
  const ChildRun speakers = run_zarvo(app_, {"speakers"});
  ASSERT_EQ(speakers.status, 0) << speakers.err;
  const Json& people = speakers.envelope["data"];
  EXPECT_EQ(keys(people), (Keys{"speakers", "limit", "truncated"}));
  ASSERT_EQ(people["speakers"].size(), 1u) << speakers.out;
  EXPECT_EQ(keys(people["speakers"][0]),
            (Keys{"name", "handle", "speakingMs", "assignedTurns", "recognizedTurns"}));
  EXPECT_EQ(keys(people["speakers"][0]["handle"]), (Keys{"id", "kind"}));
  const std::string handle = people["speakers"][0]["handle"]["id"];

  const ChildRun by_speaker =
      run_zarvo(app_, {"search", "--query", "marzipan", "--speaker", handle});
  ASSERT_EQ(by_speaker.status, 0) << by_speaker.err;
  const Json& heard = by_speaker.envelope["data"];
  EXPECT_EQ(keys(heard), (Keys{"results", "limit", "speakerCoverage", "scopeClamped"}));
  ASSERT_EQ(heard["results"].size(), 1u) << by_speaker.out;
  EXPECT_EQ(keys(heard["results"][0]), (Keys{"id", "kind", "snippet", "startedAt", "endedAt",
                                             "spanStartMs", "spanEndMs", "turns"}));
  EXPECT_EQ(keys(heard["results"][0]["turns"][0]), (Keys{"startMs", "endMs", "text"}));
  EXPECT_EQ(keys(heard["speakerCoverage"]),
            (Keys{"recordingsWithUnnamedVoices", "recordingsWithoutSpeakerData"}));
}

TEST_F(DataViewsBinary, TimelineIntervalsCarryTheirKeysInOrderAndLeaveOutWhatIsAbsent) {
  const auto now = capture_sample().made_at();
  const ChildRun timeline =
      run_zarvo(app_, {"timeline", "--from", rfc3339(now - 3h), "--to", rfc3339(now + 1h)});
  ASSERT_EQ(timeline.status, 0) << timeline.err;
  const Json& intervals = timeline.envelope["data"];
  EXPECT_EQ(keys(intervals),
            (Keys{"intervals", "limit", "truncated", "coveredFrom", "coveredTo", "scopeClamped"}));
  ASSERT_EQ(intervals["intervals"].size(), 2u) << timeline.out;
  for (const Json& interval : intervals["intervals"]) {
    const Keys expected = interval["kind"] == "frame"
                              ? Keys{"kind", "startedAt", "endedAt", "opaqueId", "context"}
                              : Keys{"kind", "startedAt", "endedAt", "opaqueId"};
    EXPECT_EQ(keys(interval), expected) << interval.dump();
  }
}

// A filter whose LIKE pattern passes the database's limit used to end as "database error: ... LIKE
// or GLOB pattern too complex"; in timeline and speakers it is invalid input, refused before any
// statement runs. The search hands it to the engine, whose parse error the broker answers as an
// ordinary answer without results. A filter up to the limit still answers.
struct FilterCase {
  std::vector<std::string> arguments;  // after the timeline's window when `timeline` is set
  std::string error;                   // empty: answered with `found` items in `list`
  std::string list = "";
  std::size_t found = 0;
  bool timeline = false;
};

// "timeline --window-title of 60000 bytes".
std::string filter_label(const FilterCase& c) {
  return (c.timeline ? std::string("timeline") : c.arguments[0]) + " " +
         c.arguments[c.arguments.size() - 2] + " of " + std::to_string(c.arguments.back().size()) +
         " bytes";
}

void PrintTo(const FilterCase& c, std::ostream* out) { *out << filter_label(c); }

std::vector<FilterCase> filter_cases() {
  const std::string too_long =
      " is too long to match: it may hold at most 49998 bytes, each %, _ and \\ counting as two";
  const std::string longest(49998, 'w');
  const std::string past(60000, 'w');
  return {
      {{"--window-title", past}, "windowTitle" + too_long, "", 0, true},
      {{"--url", past}, "url" + too_long, "", 0, true},
      {{"speakers", "--name", past}, "name" + too_long},
      {{"speakers", "--name", std::string(25000, '%')}, "name" + too_long},
      {{"search", "--query", "marzipan", "--window-title", past}, "", "results", 0},
      {{"--window-title", longest}, "", "intervals", 0, true},
      {{"speakers", "--name", longest}, "", "speakers", 0},
      {{"--window-title", "budget"}, "", "intervals", 1, true},
      {{"speakers", "--name", "ada"}, "", "speakers", 1},
  };
}

class DataViewsBinaryFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DataViewsBinaryFilters, FiltersTooLongToMatchFailAsInvalidInputNotAsDatabaseErrors) {
  const FilterCase& c = GetParam();
  AppConfig app;
  app.files.write_grants({agent_grant(std::nullopt)});
  const auto now = capture_sample().made_at();
  std::vector<std::string> arguments;
  if (c.timeline) arguments = {"timeline", "--from", rfc3339(now - 3h), "--to", rfc3339(now + 1h)};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const ChildRun done = run_zarvo(app, arguments);
  if (c.error.empty()) {
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.envelope["data"][c.list].size(), c.found) << done.out;
    return;
  }
  const std::string message = "invalid search request: " + c.error;
  EXPECT_EQ(done.status, 20);
  EXPECT_EQ(
      done.envelope["error"],
      (Json{{"code", "broker_operation_failed"}, {"message", message}, {"retryable", false}}));
  EXPECT_EQ(done.err, message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Each, DataViewsBinaryFilters, ::testing::ValuesIn(filter_cases()),
                         [](const auto& info) {
                           return testing::test_name(filter_label(info.param));
                         });

// An empty save directory, from the variable or from the app's settings file, names the working
// directory, as an empty app configuration directory does; it used to fail with "Invalid
// argument" when the program tried to create the empty path.
TEST_F(DataViewsBinary, AnEmptySaveDirectoryIsTheWorkingDirectory) {
  const AppConfig& app = app_;
  const std::vector<std::string> search = {"--client", "Agent", "search", "--query", "marzipan"};
  const ChildRun named = run_zarvo(app, {"search", "--query", "marzipan"});
  ASSERT_EQ(named.status, 0) << named.err;
  ASSERT_FALSE(named.envelope["data"]["results"].empty()) << named.out;

  testing::write_file(app.files.config_dir() / "recording-settings.json",
                      R"({"saveDirectory": ""})");
  std::vector<std::string> without_variable;
  for (const auto& entry : app.environment()) {
    if (!entry.starts_with("ZARVO_SAVE_DIRECTORY=")) without_variable.push_back(entry);
  }
  std::vector<std::string> empty_variable = without_variable;
  empty_variable.push_back("ZARVO_SAVE_DIRECTORY=");
  struct Case {
    const char* name;
    std::vector<std::string> environment;
  };
  const Case cases[] = {{"an empty ZARVO_SAVE_DIRECTORY", empty_variable},
                        {"an empty saveDirectory in the settings", without_variable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shell enters the capture sample's save directory, then becomes the program.
    std::vector<std::string> arguments = {"-c", "cd \"$0\" && exec \"$@\"",
                                          capture_sample().save_dir().string(),
                                          testing::kZarvoProgram};
    arguments.insert(arguments.end(), search.begin(), search.end());
    const auto output =
        platform::run_child_process({.program = "/bin/sh", .arguments = arguments}, c.environment);
    ASSERT_TRUE(output) << output.error().code.message();
    EXPECT_EQ(output->exit_code, 0) << output->standard_error;
    EXPECT_EQ(output->standard_output, named.out);
  }
}

}  // namespace
}  // namespace zarvo
