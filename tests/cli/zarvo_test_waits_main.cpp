// `zarvo` as shipped, but for the waits of an approval, which the test sets through the child's
// environment, and a mark of every approval notice, which the socket double waits for:
//   ZARVO_TEST_NOTICE_AFTER_MS          from the start of the read until the notice;
//   ZARVO_TEST_ANSWER_AFTER_NOTICE_MS   from the notice until the answer times out;
//   ZARVO_TEST_NOTICE_MARK              a file that gets one byte appended after each notice.
// A wait not given keeps the program's own; every other wait and path is the program's own.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "cli/data_command.h"
#include "cli/mcp/serve.h"
#include "cli/process_main.h"

namespace {

void set_wait(const char* name, std::chrono::milliseconds& wait) {
  if (const char* value = std::getenv(name)) wait = std::chrono::milliseconds(std::atoll(value));
}

}  // namespace

int main(int argc, char** argv) {
  zarvo::CliAccessServices cli_access;
  set_wait("ZARVO_TEST_NOTICE_AFTER_MS", cli_access.timings.notice_after);
  set_wait("ZARVO_TEST_ANSWER_AFTER_NOTICE_MS", cli_access.timings.answer_after_notice);
  if (const char* mark = std::getenv("ZARVO_TEST_NOTICE_MARK")) {
    cli_access.write_notice = [mark = std::string(mark)](std::string_view text) {
      zarvo::write_notice_to_standard_error(text);
      std::ofstream(mark, std::ios::app) << 'n';
    };
  }
  zarvo::CommandPaths paths;
  paths.data = [cli_access](zarvo::DataCommand command, std::string name,
                            zarvo::BrokerClientIdentity identity,
                            std::optional<zarvo::OutputFormat> format, bool no_prompt) {
    zarvo::DataRequestServices services;
    services.cli_access = cli_access;
    return zarvo::run_data_command_with(std::move(command), std::move(name), std::move(identity),
                                        format, no_prompt, std::move(services));
  };
  paths.mcp = [cli_access](zarvo::BrokerClientIdentity identity, bool allow_prompt) {
    zarvo::DataRequestServices services;
    services.cli_access = cli_access;
    return zarvo::serve_on(std::move(identity), allow_prompt, std::move(services), STDIN_FILENO,
                           STDOUT_FILENO);
  };
  return zarvo::run_process(argc, argv, std::move(paths));
}
