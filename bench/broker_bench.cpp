// The broker's operations on an opened, generated capture index (1,000,000 search documents by
// default, with people, voices and speaker turns, its captures ending now), each beside its
// floor: the bare statement that reads the same rows, on a connection of the same read pool.
//   search (rare and common term)  the ranked full-text query cut to the page the search answers
//   timeline of the last 7 days    the screen-group statement and the recordings statement
//   speakers                       the speaker-totals statement
// The client holds a grant of all retained history, so search and speakers read the whole index.
// Prints the peak memory of the process at the end.
//
// The index is generated in a child process (its memory does not count here) and reused while it
// holds the same number of documents and ends less than a day ago:
//   --documents=N     or ZARVO_BENCH_BROKER_DOCUMENTS   (default 1000000)
//   --index-dir=DIR   or ZARVO_BENCH_BROKER_INDEX_DIR   (default /tmp/zarvo-broker-bench-<N>)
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
#include "bench_ratio.h"
#include "fixtures/capture_index_fixture.h"
#include "fixtures/search_corpus.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace {

using namespace zarvo;
namespace fs = std::filesystem;

constexpr std::uint64_t kDefaultDocuments = 1'000'000;
// Bumped whenever the generator's output changes, so that an index of an older shape is rebuilt.
constexpr std::string_view kCorpusShape = "broker-corpus-1";
constexpr std::int64_t kDayMs = 86'400'000;

struct BenchConfig {
  std::uint64_t documents = kDefaultDocuments;
  fs::path dir;
};

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

// The environment first, then the arguments, which win; the arguments taken are removed so that
// the benchmark library does not see them.
BenchConfig read_config(int& argc, char** argv) {
  BenchConfig config;
  std::optional<fs::path> dir;
  if (const char* text = std::getenv("ZARVO_BENCH_BROKER_DOCUMENTS")) {
    config.documents = parse_count(text).value_or(kDefaultDocuments);
  }
  if (const char* text = std::getenv("ZARVO_BENCH_BROKER_INDEX_DIR"); text && *text) dir = text;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--documents=")) {
      const auto count = parse_count(arg.substr(12));
      if (!count) throw std::invalid_argument("--documents takes a positive whole number");
      config.documents = *count;
    } else if (arg.starts_with("--index-dir=")) {
      dir = fs::path(arg.substr(12));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  config.dir =
      dir.value_or(fs::path("/tmp") / ("zarvo-broker-bench-" + std::to_string(config.documents)));
  return config;
}

// The marker names the shape, the size and the instant the captures end at.
struct Marker {
  std::string shape;
  std::uint64_t documents = 0;
  std::int64_t end_at_ms = 0;
};

fs::path marker_path(const BenchConfig& c) { return c.dir / "broker-corpus-ready"; }

std::optional<Marker> read_marker(const BenchConfig& c) {
  std::ifstream in(marker_path(c));
  Marker marker;
  if (!(in >> marker.shape >> marker.documents >> marker.end_at_ms)) return std::nullopt;
  return marker;
}

// Generates the index with its captures ending now, in a child process; returns the end.
std::int64_t generate_index(const BenchConfig& c) {
  fs::remove_all(c.dir / "save");
  fs::remove_all(c.dir / "keys");
  fs::create_directories(c.dir);
  // Marks the directory as ours at once, so that an interrupted generation is redone, not used.
  std::ofstream(marker_path(c)) << "generating\n";
  const std::int64_t end_at_ms = now_ms();
  std::printf("generating %llu documents into %s\n", static_cast<unsigned long long>(c.documents),
              c.dir.c_str());
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int code = 0;
    try {
      fixtures::CorpusOptions options;
      options.documents = c.documents;
      options.end_at_ms = end_at_ms;
      auto fixture = fixtures::CaptureIndexFixture::create(c.dir / "save", c.dir / "keys");
      const auto s = fixtures::generate_search_corpus(fixture, options);
      fixture.close();
      std::printf("generated %llu documents, %llu recordings, %llu speaker turns, %s to %s\n",
                  static_cast<unsigned long long>(s.documents),
                  static_cast<unsigned long long>(s.audio_segments),
                  static_cast<unsigned long long>(s.speaker_turns), s.first_capture_at.c_str(),
                  s.last_capture_at.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "generation failed: %s\n", e.what());
      code = 1;
    }
    std::fflush(stdout);
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("index generation failed");
  }
  std::printf("generation took %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::ofstream(marker_path(c)) << kCorpusShape << ' ' << c.documents << ' ' << end_at_ms << '\n';
  return end_at_ms;
}

// Reuses an index of this shape and size that ends less than a day ago, else generates one. A
// directory that holds something else than this benchmark's index is refused, never cleared.
std::int64_t prepare_index(const BenchConfig& c) {
  const auto marker = read_marker(c);
  if (marker && marker->shape == kCorpusShape && marker->documents == c.documents &&
      now_ms() - marker->end_at_ms < kDayMs) {
    std::printf("reusing the index in %s\n", c.dir.c_str());
    return marker->end_at_ms;
  }
  if (!fs::exists(marker_path(c)) && fs::exists(c.dir) && !fs::is_empty(c.dir)) {
    throw std::runtime_error(c.dir.string() + " is not empty and holds no index of this benchmark");
  }
  return generate_index(c);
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
  explicit BrokerBench(const BenchConfig& c) {
    BrokeredReaderSettings settings;
    settings.key_environment.key_dir = c.dir / "keys";
    auto infra = runner_.run(AppInfra::initialize_read_only(c.dir / "save", settings));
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
    const BenchConfig config = read_config(argc, argv);
    const std::int64_t end_at_ms = prepare_index(config);
    std::printf("captures end at %s\n",
                format_unix_ms(static_cast<std::uint64_t>(end_at_ms)).c_str());
    BrokerBench bench(config);
    g_bench = &bench;
    const double open_rss = peak_rss_mib();
    register_search("broker_search/rare_term", fixtures::kCorpusRareTerm);
    register_search("broker_search/common_term", fixtures::kCorpusCommonTerm);
    register_timeline();
    register_speakers();
    zarvo::bench::run_with_ratios(argc, argv);
    std::printf("\npeak RSS: %.1f MiB (%.1f MiB once the index was open)\n", peak_rss_mib(),
                open_rss);
    g_bench = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "broker_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
