// mcp_interop_fixture: sets up what `zarvo mcp` serves in the interoperability check with the
// reference MCP client: the shared capture sample, an app configuration directory holding a
// standing grant of the client "Agent" over all retained history, and a link opener on the PATH
// that records the links it is given. Prints one JSON line with the program's environment, the
// client name and a time window around the sample, then keeps everything until its standard input
// ends.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/program_runs.h"
#include "support/executable_script.h"

int main() {
  using namespace std::chrono_literals;
  using zarvo::testing::rfc3339;
  const auto& sample = zarvo::testing::capture_sample();
  zarvo::testing::AppConfig app;
  app.files.write_grants({zarvo::testing::agent_grant(std::nullopt)});
  std::filesystem::create_directories(app.dir.path() / "bin");
  zarvo::testing::write_executable_script(
      app.dir.path() / "bin" / "xdg-open",
      "echo \"$1\" >> \"" + (app.dir.path() / "opened.txt").string() + "\"\n");

  nlohmann::ordered_json environment = nlohmann::ordered_json::object();
  for (const auto& entry : app.environment()) {
    const auto equals = entry.find('=');
    environment[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  const nlohmann::ordered_json ready = {{"environment", environment},
                                        {"client", "Agent"},
                                        {"from", rfc3339(sample.made_at() - 3h)},
                                        {"to", rfc3339(sample.made_at())}};
  std::cout << ready.dump() << std::endl;
  std::string rest;
  while (std::getline(std::cin, rest)) {
  }
  return 0;
}
