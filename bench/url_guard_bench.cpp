// guard_url over realistic page addresses, beside its floor: Boost.URL parsing the same addresses
// plus redact_text on the same host and path pieces (no normalization, no piece rules).
#include <benchmark/benchmark.h>

#include <boost/url/parse.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/brokered_access/url_guard/url_guard.h"
#include "bench_ratio.h"
#include "secret_redaction/redact_text.h"

namespace {

using zarvo::secret_redaction::redact_text;

// Addresses as a browser's address bar shows them: mostly ordinary pages, some with ports,
// credentials, percent-encoding, queries and fragments, a few with tokens in the path.
std::vector<std::string> page_addresses() {
  std::mt19937 random(7);
  const std::vector<std::string> origins = {"https://github.com",
                                            "https://mail.google.com",
                                            "https://docs.google.com",
                                            "https://en.wikipedia.org",
                                            "https://stackoverflow.com",
                                            "https://www.youtube.com",
                                            "https://app.slack.com",
                                            "https://example.atlassian.net",
                                            "http://localhost:3000",
                                            "https://intranet.example.com:8443",
                                            "https://www.amazon.com",
                                            "http://127.0.0.1:8080",
                                            "https://user@wiki.example.org",
                                            "https://news.ycombinator.com",
                                            "https://www.notion.so"};
  // Built from parts so that this source holds no token literally.
  const std::string token = std::string("aB3dE5fG") + "7hJ9kL2mN4pQ";
  const std::vector<std::string> paths = {
      "/",
      "/zarvo-app/zarvo/pull/1842/files",
      "/zarvo-app/zarvo/commit/3f9c2a7b1d4e5f60718293a4b5c6d7e8f9012345",
      "/zarvo-app/zarvo/blob/main/src/app_infra/brokered_access/url_guard.cpp",
      "/mail/u/0/",
      "/document/d/1aBcD3fGhIjKlMnOpQrStUvWxYz0123456789AbCd/edit",
      "/wiki/Uniform_Resource_Locator",
      "/wiki/Caf%C3%A9",
      "/questions/1732348/regex-match-open-tags-except-xhtml-self-contained-tags",
      "/browse/PROJ-1234",
      "/client/T01ABCDEF/C02GHIJKL",
      "/dashboard/reports/2024/05",
      "/api/v2/users/550e8400-e29b-41d4-a716-446655440000/profile",
      "/reset-password/" + token,
      "/login;jsessionid=" + token,
      "/dp/B08N5WRWNW/ref=sr_1_1",
      "/blog/2024/05/how-we-build-getting-started-part2",
      "/search",
      "/watch",
      "/item"};
  const std::vector<std::string> tails = {"",
                                          "",
                                          "",
                                          "?q=quarterly+report",
                                          "#section-2",
                                          "?v=dQw4w9WgXcQ&t=42s",
                                          "?id=40000000#comments"};
  std::vector<std::string> addresses;
  for (int i = 0; i < 2000; ++i) {
    addresses.push_back(origins[random() % origins.size()] + paths[random() % paths.size()] +
                        tails[random() % tails.size()]);
  }
  return addresses;
}

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> addresses = page_addresses();
  return addresses;
}

void BM_GuardUrl(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& address : corpus()) {
      auto guarded = zarvo::guard_url(address);
      benchmark::DoNotOptimize(guarded);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corpus().size()));
}

// The floor: parse with Boost.URL (RFC 3986, no normalization) and hand the host part and every
// path piece (cut at "/", "%2F", ";" and "=") to the redactor.
void BM_Floor(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& address : corpus()) {
      auto parsed = boost::urls::parse_uri(address);
      if (!parsed) continue;
      std::string host(parsed->encoded_host_and_port());
      auto host_outcome = redact_text(host);
      benchmark::DoNotOptimize(host_outcome);
      const std::string_view path = parsed->encoded_path();
      std::size_t start = 0;
      for (std::size_t i = 0; i <= path.size(); ++i) {
        const bool end = i == path.size();
        std::size_t separator = 0;
        if (!end && (path[i] == '/' || path[i] == ';' || path[i] == '=')) separator = 1;
        if (!end && path[i] == '%' && path.substr(i, 3) == "%2F") separator = 3;
        if (!end && separator == 0) continue;
        if (i > start) {
          auto piece_outcome = redact_text(path.substr(start, i - start));
          benchmark::DoNotOptimize(piece_outcome);
        }
        i += separator == 0 ? 0 : separator - 1;
        start = i + 1;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corpus().size()));
}

}  // namespace

int main(int argc, char** argv) {
  // "X/floor" is the floor of "X"; the shared reporter prints their time ratio.
  benchmark::RegisterBenchmark("guard_url/page_addresses", BM_GuardUrl);
  benchmark::RegisterBenchmark("guard_url/page_addresses/floor", BM_Floor);
  return zarvo::bench::run_with_ratios(argc, argv);
}
