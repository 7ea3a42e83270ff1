// Reads the URL corpus (one address per line; a line starting with '"' is a JSON string, "#"
// starts a comment) and prints one JSON object per address: the host, port and path our parser
// gives, and the guarded address. The comparison with Node's URL is made by
// url_guard_conformance.mjs.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "app_infra/brokered_access/url_guard/http_url.h"
#include "app_infra/brokered_access/url_guard/url_guard.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: url_guard_corpus_dump <corpus>\n";
    return 2;
  }
  std::ifstream corpus(argv[1], std::ios::binary);
  if (!corpus) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  std::string line;
  while (std::getline(corpus, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string input = line;
    if (line[0] == '"') input = nlohmann::json::parse(line).get<std::string>();
    nlohmann::json row = {{"input", input}};
    const auto parsed = zarvo::url_guard::parse_http_url(input);
    row["host"] = parsed ? nlohmann::json(parsed->host) : nlohmann::json(nullptr);
    row["port"] = parsed && parsed->port ? nlohmann::json(*parsed->port) : nlohmann::json(nullptr);
    row["path"] = parsed ? nlohmann::json(parsed->path) : nlohmann::json(nullptr);
    const auto guarded = zarvo::guard_url(input);
    row["guarded"] = guarded ? nlohmann::json(*guarded) : nlohmann::json(nullptr);
    std::cout << row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  return 0;
}
