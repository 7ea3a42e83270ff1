// The broker's operations on an opened, generated capture index (1,000,000 search documents by
// default, with people, voices and speaker turns, its captures ending now), each beside its
// floor: the bare statement that reads the same rows, on a connection of the same read pool.
//   search (rare and common term)  the ranked full-text query cut to the page the search answers
//   timeline of the last 7 days    the screen-group statement and the recordings statement
//   speakers                       the speaker-totals statement
// The client holds a grant of all retained history, so search and speakers read the whole index.
// Prints the peak memory of the process at the end.
//
// The index and its options: generated_index.h.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app_infra/app_infra.h"
#include "app_infra/brokered_access/broker_time.h"
#include "app_infra/brokered_access/brokered_search.h"
#include "app_infra/brokered_access/speakers/speakers.h"
#include "app_infra/brokered_access/timeline.h"
#include "app_infra/search/query.h"
#include "bench_command_line.h"
#include "bench_ratio.h"
#include "fixtures/capture_index_fixture.h"
#include "fixtures/search_corpus.h"
#include "generated_index.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace {

using namespace zarvo;
namespace fs = std::filesystem;

constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

BrokerGrant all_history_grant() {
  BrokerGrant grant;
  grant.id = "bench-grant";
  grant.label = "bench";
  grant.scope = BrokerGrantScope::AllRetainedHistory{};
  return grant;
}

// The opened index and the context of one client, shared by every benchmark of the run.
class BrokerBench {
 public:
  explicit BrokerBench(const bench::GeneratedIndexConfig& c) {
    BrokeredReaderSettings settings;
    settings.key_environment.key_dir = c.key_dir();
    auto infra = runner_.run(AppInfra::initialize_read_only(c.save_dir(), settings));
    if (!infra) throw std::runtime_error("open failed: " + infra.error().message());
    infra_ = std::make_unique<AppInfra>(std::move(*infra));
  }

  BrokerOperationContext context() const {
    return BrokerOperationContext{config_.path(), {all_history_grant()}, system_broker_clock()};
  }

  template <class Request>
  BrokeredCaptureResponse run(boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> (
                                  *operation)(BrokerOperationContext, const AppInfra&, Request),
                              Request request) {
    auto answer = runner_.run(operation(context(), *infra_, std::move(request)));
    if (!answer) throw std::runtime_error("operation failed: " + answer.error().message());
    if (const auto* refusal = answer->refusal()) throw std::runtime_error(refusal->message);
    return std::move(*answer);
  }

  // Runs the statements one after another on one connection of the read pool; the rows read.
  std::size_t bare(std::vector<sql::Query> queries) {
    auto statements = [queries =
                           std::move(queries)](sql::Connection& c) -> sql::SqlResult<std::size_t> {
      std::size_t rows = 0;
      for (const auto& query : queries) {
        auto read = c.fetch_all(query);
        if (!read) return read.error();
        rows += read->size();
      }
      return rows;
    };
    auto rows = runner_.run(infra_->database().read_pool.with_connection(std::move(statements)));
    if (!rows) throw std::runtime_error("bare statement failed: " + rows.error().to_string());
    return *rows;
  }

 private:
  testing::IoRunner runner_;
  testing::TempDir config_;          // holds the signing secret
  std::unique_ptr<AppInfra> infra_;  // closed before the runner goes
};

BrokerBench* g_bench = nullptr;

template <class Request>
void run_operation(benchmark::State& state,
                   boost::asio::awaitable<AppResult<BrokeredCaptureResponse>> (*operation)(
                       BrokerOperationContext, const AppInfra&, Request),
                   Request request) {
  auto answer = g_bench->run(operation, request);  // warms the page cache
  for (auto _ : state) {
    answer = g_bench->run(operation, request);
    benchmark::DoNotOptimize(answer);
  }
  state.counters["results"] = static_cast<double>(audit_result_count(answer));
}

void run_floor(benchmark::State& state, std::vector<sql::Query> queries) {
  std::size_t rows = g_bench->bare(queries);
  for (auto _ : state) {
    rows = g_bench->bare(queries);
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The search's page: as many screen and audio results as the page size, ranked.
sql::Query search_floor(std::string_view term) {
  const std::uint32_t page = broker_search_page_size(std::nullopt);
  return sql::Query(
             "SELECT rowid FROM search_documents_fts WHERE search_documents_fts MATCH ?1 ORDER BY "
             "bm25(search_documents_fts, 5.0, 1.0) LIMIT ?2")
      .bind(search::parse_search_query(term).fts_query)
      .bind(std::int64_t{2 * page});
}

void register_search(const std::string& name, std::string_view term) {
  BrokerSearchRequest request;
  request.query = std::string(term);
  benchmark::RegisterBenchmark(name.c_str(), [request](benchmark::State& state) {
    run_operation(state, broker_search, request);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [term](benchmark::State& state) {
    run_floor(state, {search_floor(term)});
  })->Unit(benchmark::kMillisecond);
}

void register_timeline() {
  const std::int64_t to_ms = now_ms();
  BrokerTimelineRequest request;
  request.from = format_unix_ms(static_cast<std::uint64_t>(to_ms - 7 * kDayMs));
  request.to = format_unix_ms(static_cast<std::uint64_t>(to_ms));
  benchmark::RegisterBenchmark("broker_timeline/last_7_days", [request](benchmark::State& state) {
    run_operation(state, broker_timeline, request);
  })->Unit(benchmark::kMillisecond);
  // The same two statements with the same bounds and limit: the screen groups and every
  // recording of the range.
  const search::SearchDateRangeRefinement range{request.from, request.to};
  constexpr std::uint32_t kLimit = 20;  // the timeline's own when the request gives none
  benchmark::RegisterBenchmark("broker_timeline/last_7_days/floor", [range](
                                                                        benchmark::State& state) {
    run_floor(state, {broker_frame_timeline_query(range, {}, kLimit),
                      broker_timeline_segments_query(range, std::nullopt, std::nullopt)});
  })->Unit(benchmark::kMillisecond);
}

void register_speakers() {
  benchmark::RegisterBenchmark("broker_speakers/all", [](benchmark::State& state) {
    run_operation(state, broker_speakers, BrokerSpeakersRequest{});
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("broker_speakers/all/floor", [](benchmark::State& state) {
    const std::uint32_t limit = broker_speakers_limit(std::nullopt);
    run_floor(state, {broker_speakers_query(std::nullopt, std::nullopt, limit).build()});
  })->Unit(benchmark::kMillisecond);
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kibibytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const bench::GeneratedIndexConfig config = bench::read_command_line(
        argc, argv,
        {.about = "Times the broker's search, timeline and speakers on the generated index, each "
                  "beside the bare statement that reads the same rows.",
         .google_benchmark = true});
    const std::int64_t end_at_ms = bench::prepare_generated_index(config);
    std::printf("captures end at %s\n",
                format_unix_ms(static_cast<std::uint64_t>(end_at_ms)).c_str());
    BrokerBench bench(config);
    g_bench = &bench;
    const double open_rss = peak_rss_mib();
    register_search("broker_search/rare_term", fixtures::kCorpusRareTerm);
    register_search("broker_search/common_term", fixtures::kCorpusCommonTerm);
    register_timeline();
    register_speakers();
    zarvo::bench::run_ratios();
    std::printf("\npeak RSS: %.1f MiB (%.1f MiB once the index was open)\n", peak_rss_mib(),
                open_rss);
    g_bench = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "broker_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
