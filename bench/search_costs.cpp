// The table of what each shape of search costs the engine.
#include "search_costs.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/db/engine_limits.h"
#include "fixtures/search_corpus.h"

namespace zarvo::bench {

namespace {

// One row of the cost table: `name` is printed and matched against the --cost-shapes text, and a
// `page` above 1 makes print_search_costs first run page 1 to take its snapshot, then measure only
// the later page.
struct Shape {
  std::string name;
  search::SearchCaptureRequest request;
  std::uint32_t page = 1;
};

// Only the query is set; limits, offsets and refinements keep the request's defaults.
search::SearchCaptureRequest text_request(std::string query) {
  search::SearchCaptureRequest request;
  request.query = std::move(query);
  return request;
}

// A request for `limit` results in each list, as a client's --limit asks for (the engine caps each
// page at 50).
search::SearchCaptureRequest limited(std::string query, std::uint32_t limit) {
  auto request = text_request(std::move(query));
  request.frame_limit = limit;
  request.audio_limit = limit;
  return request;
}

// Emplaces the refinements and lets `add` fill them; the callers pass lambdas without captures,
// which convert to this function pointer.
search::SearchCaptureRequest filtered(std::string query,
                                      void (*add)(search::SearchCaptureRefinements&)) {
  auto request = text_request(std::move(query));
  request.refinements.emplace();
  add(*request.refinements);
  return request;
}

// The UTC instant `days` days before now, formatted to seconds with a trailing Z; 0 gives the
// present moment. The 32-byte buffer holds the 20 characters and the terminator.
std::string rfc3339_days_ago(int days) {
  const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                              std::chrono::days(days));
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Built anew on each call, so the date range below is taken relative to the moment the table is
// printed.
std::vector<Shape> shapes() {
  const std::string common(fixtures::kCorpusCommonTerm);
  std::vector<Shape> out = {
      {"rare term", text_request(std::string(fixtures::kCorpusRareTerm))},
      {"mid term", text_request(std::string(fixtures::kCorpusMidTerm))},
      {"common term", text_request(common)},
      {"common term, page 3", text_request(common), 3},
      {"pr*", text_request("pr*")},
      {"two prefixes", text_request("pr* in*")},
      {"three prefixes", text_request("pr* in* re*")},
      {"phrase", text_request("\"" + common + " " + std::string(fixtures::kCorpusMidTerm) + "\"")},
      {"common term, app", filtered(common,
                                    [](auto& r) {
                                      r.apps.push_back({"Terminal", "", {}});
                                    })},
      {"common term, window title", filtered(common, [](auto& r) { r.window_title = "Terminal"; })},
      {"common term, url", filtered(common, [](auto& r) { r.url = "docs.example.com"; })},
      {"common term, url regex",
       filtered(common, [](auto& r) { r.url_regex = "example\\.(com|org)/"; })},
      {"common term, last 7 days", filtered(common,
                                            [](auto& r) {
                                              // From seven days before the call to the call
                                              // itself, so the window moves with the run.
                                              r.date_range = search::SearchDateRangeRefinement{
                                                  rfc3339_days_ago(7), rfc3339_days_ago(0)};
                                            })},
      {"pr* x8", text_request(repeated_prefix("pr", 8))},
      {"pr* x16", text_request(repeated_prefix("pr", 16))},
      {"pr* x32", text_request(repeated_prefix("pr", 32))},
  };
  // Prefixes whose merged lists the engine builds for the match, the ranking and the snippets of
  // the page, at a client's page sizes.
  for (const char* query : {"pr* th*", "pr* th* co*"}) {
    // Two queries times three limits give six rows, for example "pr* th*, limit 20".
    for (const std::uint32_t limit : {1u, 20u, 100u}) {
      out.push_back(
          {std::string(query) + ", limit " + std::to_string(limit), limited(query, limit)});
    }
  }
  // 32 prefixes cycling through a to e: i = 0 gives "a*", i = 4 "e*", i = 5 "a*" again, so each
  // letter appears six or seven times.
  std::string five_letters;
  for (int i = 0; i < 32; ++i) {
    five_letters += (i > 0 ? " " : "") + std::string(1, static_cast<char>('a' + i % 5)) + "*";
  }
  out.push_back({"32 one-letter prefixes of five letters", text_request(five_letters)});
  auto many_apps = text_request(common);
  many_apps.refinements.emplace();
  // One filter for each app up to search::kMaxAppFilters, each with a distinct name ("app-0",
  // "app-1", ...).
  for (std::size_t i = 0; i < search::kMaxAppFilters; ++i) {
    many_apps.refinements->apps.push_back({"app-" + std::to_string(i), "", {}});
  }
  out.push_back({"common term, 900 app filters", many_apps});
  return out;
}

// User and system time of every thread of the process, in seconds.
double process_cpu_seconds() {
  // RUSAGE_SELF counts the whole process, so work on other threads during a search is included;
  // timeval microseconds are scaled by 1e6 into the seconds.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// An empty string is found at position 0 of every name, so without --cost-shapes each row prints.
std::string g_shape_filter;  // empty: every shape

}  // namespace

// For example ("pr", 3) gives "pr* pr* pr*".
std::string repeated_prefix(std::string_view stem, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i > 0 ? " " : "") + std::string(stem) + "*";
  return out;
}

// Each option reads the limits in force, changes one field and writes them all back, so several
// options combine in the order they are given.
std::vector<BenchOption> engine_limit_options() {
  // Each sets its limit on the limits in force, which the next option starts from.
  const auto setting = [](std::string name, void (*set)(db::EngineLimits&, std::uint64_t)) {
    return [name, set](std::string_view value) {
      db::EngineLimits limits = db::engine_limits();
      set(limits, positive_number(name, value));
      db::set_engine_limits(limits);
    };
  };
  // A default-constructed EngineLimits supplies the numbers quoted in each option's help text.
  const db::EngineLimits defaults;
  const auto by_default = [](auto value) { return " (default " + std::to_string(value) + ")"; };
  return {
      {"--request-work", "N",
       "the work budget of one request, in the engine's units" + by_default(defaults.request_work),
       setting("--request-work", [](db::EngineLimits& l, std::uint64_t n) { l.request_work = n; })},
      {"--request-cpu-ms", "N",
       "the processor time of one request" + by_default(defaults.request_cpu.count()),
       setting("--request-cpu-ms",
               [](db::EngineLimits& l, std::uint64_t n) {
                 l.request_cpu = std::chrono::milliseconds(n);
               })},
      {"--request-memory", "BYTES",
       "the engine memory of one request" + by_default(defaults.request_memory),
       setting("--request-memory",
               [](db::EngineLimits& l, std::uint64_t n) {
                 l.request_memory = static_cast<std::int64_t>(n);
               })},
      {"--engine-memory", "BYTES",
       "the engine memory of the whole process" + by_default(defaults.engine_memory),
       setting("--engine-memory",
               [](db::EngineLimits& l, std::uint64_t n) {
                 l.engine_memory = static_cast<std::int64_t>(n);
               })},
  };
}

BenchOption cost_shapes_option() {
  // The match is a case-sensitive substring test against each shape's name.
  return {"--cost-shapes", "TEXT", "prints only the cost table's rows whose shape names hold TEXT",
          [](std::string_view value) { g_shape_filter = value; }};
}

// The limits are read once, so the header and every row's percentages refer to the same values.
void print_search_costs(const SearchCall& search, const sql::RequestBudget& budget) {
  const db::EngineLimits limits = db::engine_limits();
  std::printf(
      "\nengine cost of one search: work budget %.0f M units, %.1f s of processor time and %.0f "
      "MiB of engine memory per request, %.0f MiB of engine memory in the process\n",
      static_cast<double>(limits.request_work) / 1e6,
      static_cast<double>(limits.request_cpu.count()) / 1e3,
      static_cast<double>(limits.request_memory) / 1048576.0,
      static_cast<double>(limits.engine_memory) / 1048576.0);
  std::printf("%-40s %9s %10s %7s %10s %7s %9s %7s  %s\n", "shape", "k pages", "work M", "budget",
              "memory MiB", "ceiling", "time s", "cpu s", "outcome");
  for (auto& shape : shapes()) {
    if (shape.name.find(g_shape_filter) == std::string::npos) continue;
    // A later page is asked against page 1's snapshot, so both reads see the same documents.
    // Frames and audio each move 5 per page: page 3 gives offsets of 10. If page 1 fails, the
    // snapshot stays unset.
    if (shape.page > 1) {
      auto first = search(shape.request);
      if (first) shape.request.snapshot_document_id = first->snapshot_document_id;
      shape.request.frame_offset = (shape.page - 1) * 5;
      shape.request.audio_offset = (shape.page - 1) * 5;
    }
    // A nonzero argument resets SQLite's memory high-water mark to current usage, so the reading
    // after the search covers only this call and not the page-1 run.
    sqlite3_memory_highwater(1);
    const auto start = std::chrono::steady_clock::now();
    const double cpu_before = process_cpu_seconds();
    const auto response = search(shape.request);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = process_cpu_seconds() - cpu_before;
    // Read after the call; because `search` renews the budget before each request, it holds only
    // the measured search's work.
    const auto work = static_cast<double>(budget.work_spent());
    const auto memory = static_cast<double>(sqlite3_memory_highwater(0));
    std::string outcome =
        response ? std::to_string(response->frames.size() + response->audio.size()) + " results"
                 : response.error().message();
    // A response can succeed yet carry refusals; only the first one is shown.
    if (response && !response->errors.empty())
      outcome += " (refused: " + response->errors[0].message + ")";
    // The percentages compare to the limits: work of 25 M units against a 50 M budget prints
    // 50.0%.
    std::printf("%-40s %9.1f %10.1f %6.1f%% %10.1f %6.1f%% %9.2f %7.2f  %s\n", shape.name.c_str(),
                static_cast<double>(budget.pages_spent()) / 1e3, work / 1e6,
                100.0 * work / static_cast<double>(limits.request_work), memory / 1048576.0,
                100.0 * memory / static_cast<double>(limits.request_memory), seconds, cpu,
                outcome.c_str());
    // Each row appears as soon as it is measured, even when stdout is a pipe and would otherwise
    // buffer until exit.
    std::fflush(stdout);
  }
  std::printf("\n");
}

}  // namespace zarvo::bench
