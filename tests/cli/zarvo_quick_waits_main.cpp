// `zarvo` as shipped, but for one wait: an approval that gets no answer times out one second
// after the notice instead of two minutes. The binary tests run it where the desktop app never
// answers; every other wait and path is the program's own.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "cli/data_command.h"
#include "cli/process_main.h"

int main(int argc, char** argv) {
  zarvo::CommandPaths paths;
  paths.data = [](zarvo::DataCommand command, std::string name,
                  zarvo::BrokerClientIdentity identity, std::optional<zarvo::OutputFormat> format,
                  bool no_prompt) {
    zarvo::DataRequestServices services;
    services.cli_access.timings.answer_after_notice = std::chrono::seconds(1);
    return zarvo::run_data_command_with(std::move(command), std::move(name), std::move(identity),
                                        format, no_prompt, std::move(services));
  };
  return zarvo::run_process(argc, argv, std::move(paths));
}
