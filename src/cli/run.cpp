// The dispatcher. It validates nothing but the `--format` misuse; every value of the command
// goes on unchanged.
#include "cli/run.h"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zarvo {

namespace {

constexpr std::string_view kFormatOnlyForData = "--format is only supported for data commands";

// The data commands, which are the first five alternatives of the command.
std::optional<DataCommand> data_command(CommandKind command) {
  return std::visit(
      [](auto&& args) -> std::optional<DataCommand> {
        using Args = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<Args, AccessCommand> || std::is_same_v<Args, McpArgs>) {
          return std::nullopt;
        } else {
          return DataCommand{std::move(args)};
        }
      },
      std::move(command));
}

}  // namespace

boost::asio::awaitable<CliResult<void>> run(Cli cli, BrokerClientIdentity identity,
                                            CommandPaths paths) {
  if (auto* access = std::get_if<AccessCommand>(&cli.command)) {
    if (cli.format) co_return usage_error(std::string(kFormatOnlyForData));
    auto task = paths.access(std::move(*access), std::move(identity), cli.no_prompt);
    co_return co_await std::move(task);
  }
  if (std::holds_alternative<McpArgs>(cli.command)) {
    if (cli.format) co_return usage_error(std::string(kFormatOnlyForData));
    auto task = paths.mcp(std::move(identity), !cli.no_prompt);
    co_return co_await std::move(task);
  }
  auto data = data_command(std::move(cli.command));
  std::string name(data_command_name(*data));
  auto task =
      paths.data(std::move(*data), std::move(name), std::move(identity), cli.format, cli.no_prompt);
  co_return co_await std::move(task);
}

}  // namespace zarvo
