// The program's one pass: nothing runs before the parser, and the environment is read only by the
// identity resolution and the command paths. Standard output goes through std::cout, which the
// envelope printers share, and whose buffer keeps the reason of the first write that failed, so
// one flush at the end reveals any failed write and why it failed.
#include "cli/program.h"

#include <cstring>
#include <iostream>
#include <optional>
#include <utility>
#include <variant>

#include "cli/client_identity_resolution.h"
#include "cli/command_line_parser.h"
#include "cli/run.h"
#include "cli/standard_output.h"

namespace zarvo {

namespace {

void write_standard_error(const std::string& text) {
  std::cerr << text;
  std::cerr.flush();
}

// Flushes standard output; the one line to report when any write to it failed, now or earlier.
// On a standard output that was closed when the process started every write fails with EBADF.
std::optional<std::string> standard_output_failure(StandardOutput& output) {
  const int error = output.flush();
  if (error == 0) return std::nullopt;
  return std::string("failed to write standard output: ") + std::strerror(error) + "\n";
}

// A failed command reports itself; a standard output that could not be written is reported only
// when nothing else failed, so at most one line reaches standard error.
int finish(StandardOutput& output, const std::optional<CliError>& failure) {
  const auto output_failure = standard_output_failure(output);
  if (failure) {
    write_standard_error(failure->message + "\n");
    return failure->exit_status;
  }
  if (output_failure) {
    write_standard_error(*output_failure);
    return kStandardOutputFailedStatus;
  }
  return 0;
}

}  // namespace

boost::asio::awaitable<int> run_program(std::vector<std::string> arguments,
                                        ProgramContext context) {
  StandardOutput output;
  ParseOutcome parsed = parse_command_line(arguments);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    if (!exit->goes_to_standard_output()) {
      write_standard_error(exit->text);
      co_return exit->status;
    }
    std::cout << exit->text;
    co_return finish(output, std::nullopt);
  }
  Cli cli = std::get<Cli>(std::move(parsed));
  auto identity = resolve_identity(cli.client, context.environment);
  if (!identity) co_return finish(output, identity.error());
  auto task = run(std::move(cli), std::move(*identity), std::move(context.paths));
  const CliResult<void> outcome = co_await std::move(task);
  co_return finish(output, outcome ? std::nullopt : std::optional<CliError>(outcome.error()));
}

}  // namespace zarvo
