// search_capture on a large generated capture index (1,000,000 search documents by default:
// four in five on screen, one in five heard), for a rare, a mid and a common term and for the
// costliest query shapes at the most terms a search takes, each beside its floor: the bare
// full-text query for the same text, ranked and cut to one page, on a connection of the same read
// pool. Before them, a table of what each common and costly shape of request costs the engine
// against its limits (search_costs.h); after them, the costliest shapes of a person's query
// (pr* 8, 16 and 32 times), which the limits stop, each timed once to its answer or its stop
// beside the bare query under the same limits. A search or floor that the limits refuse is a row
// that says so, and the run goes on. Prints the peak memory of the process at the end.
//
// --request-work=N, --request-cpu-ms=N, --request-memory=BYTES and --engine-memory=BYTES run it
// under other engine limits; --cost-shapes=TEXT prints only the table's rows whose shape names
// hold TEXT.
//
// The index is generated once into a directory and reused while it matches the document count; a
// directory prepared with zarvo_make_sample_index DIR/save DIR/keys N is used as it is:
//   --documents=N     or ZARVO_BENCH_SEARCH_DOCUMENTS   (default 1000000)
//   --index-dir=DIR   or ZARVO_BENCH_SEARCH_INDEX_DIR   (default /tmp/zarvo-search-bench-<N>)
// Generation runs in a child process, so its memory does not count in the peak printed here.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/db/database.h"
#include "app_infra/db/engine_limits.h"
#include "app_infra/db/store_pools.h"
#include "app_infra/search/query.h"
#include "app_infra/search/query_fts.h"
#include "app_infra/search/search_store.h"
#include "bench_command_line.h"
#include "bench_ratio.h"
#include "fixtures/capture_index_fixture.h"
#include "fixtures/search_corpus.h"
#include "generated_index.h"
#include "search_costs.h"
#include "support/async_test.h"

namespace {

using namespace zarvo;
namespace fs = std::filesystem;

// Bumped whenever the generator's output changes, so that an index of an older shape is rebuilt.
constexpr std::string_view kCorpusShape = "search-corpus-3";

using BenchConfig = bench::GeneratedIndexConfig;

// The engine limits, the cost table's shapes, and the index: --documents=N or
// ZARVO_BENCH_SEARCH_DOCUMENTS, --index-dir=DIR or ZARVO_BENCH_SEARCH_INDEX_DIR.
BenchConfig read_config(int& argc, char** argv) {
  std::vector<bench::BenchOption> options = bench::engine_limit_options();
  options.push_back(bench::cost_shapes_option());
  return bench::read_command_line(
      argc, argv,
      {.about = "Times search_capture on the generated index for common and costly queries, each "
                "beside the bare full-text query, after a table of what each shape costs the "
                "engine.",
       .options = std::move(options),
       .google_benchmark = true,
       .index = {"ZARVO_BENCH_SEARCH_DOCUMENTS", "ZARVO_BENCH_SEARCH_INDEX_DIR",
                 "zarvo-search-bench-"}});
}

std::string marker_text(std::uint64_t documents) {
  return std::string(kCorpusShape) + " documents=" + std::to_string(documents) + "\n";
}

fs::path marker_path(const BenchConfig& c) { return c.dir / "corpus-ready"; }

bool index_ready(const BenchConfig& c) {
  std::ifstream in(marker_path(c));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text == marker_text(c.documents);
}

void generate_index(const BenchConfig& c) {
  fixtures::CorpusOptions options;
  options.documents = c.documents;
  auto fixture = fixtures::CaptureIndexFixture::create(c.dir / "save", c.dir / "keys",
                                                       {.key = fixtures::kDerivedKeyPassphrase});
  const auto summary = fixtures::generate_search_corpus(fixture, options);
  fixture.close();
  std::printf("generated %llu documents (%llu screen in %llu runs, %llu audio), %llu rare\n",
              static_cast<unsigned long long>(summary.documents),
              static_cast<unsigned long long>(summary.frame_documents),
              static_cast<unsigned long long>(summary.frame_runs),
              static_cast<unsigned long long>(summary.audio_documents),
              static_cast<unsigned long long>(summary.rare_documents));
  std::ofstream(marker_path(c)) << marker_text(c.documents);
}

// Builds the index in a child process unless the directory already holds one: one this benchmark
// generated for the same document count, or one prepared by zarvo_make_sample_index (DIR/save and
// DIR/keys), which is taken as it is. Only a directory this benchmark wrote (it holds the marker)
// is ever cleared.
void prepare_index(const BenchConfig& c) {
  if (index_ready(c)) {
    std::printf("reusing the index in %s\n", c.dir.c_str());
    return;
  }
  const bool ours = fs::exists(marker_path(c));
  if (!ours && fs::exists(c.dir / "save" / "db" / "app.sqlite3")) {
    std::printf("using the prepared index in %s as it is\n", c.dir.c_str());
    return;
  }
  if (ours) {
    fs::remove_all(c.dir / "save");
    fs::remove_all(c.dir / "keys");
    fs::remove(marker_path(c));
  } else if (fs::exists(c.dir) && !fs::is_empty(c.dir)) {
    throw std::runtime_error(c.dir.string() + " is not empty and holds no capture index");
  }
  fs::create_directories(c.dir);
  // Marks the directory as ours at once, so that an interrupted generation is redone, not used.
  std::ofstream(marker_path(c)) << "generating\n";
  std::printf("generating %llu documents into %s\n", static_cast<unsigned long long>(c.documents),
              c.dir.c_str());
  std::fflush(stdout);
  bench::run_in_child_process([&c] { generate_index(c); });
}

// The opened index, shared by every benchmark of the run.
class OpenedBenchIndex {
 public:
  explicit OpenedBenchIndex(const BenchConfig& c) {
    BrokeredReaderSettings settings;
    settings.key_environment.key_dir = c.dir / "keys";
    auto db = runner_.run(Database::initialize_brokered_reader(c.dir / "save", settings));
    if (!db) throw std::runtime_error("open failed: " + db.error().message());
    database_ = std::make_unique<Database>(std::move(*db));
  }

  // Each search is a request of its own: it starts with the request's whole budget.
  AppResult<search::SearchCaptureResponse> try_search(search::SearchCaptureRequest request) {
    database_->budget->renew();
    search::SearchStore store(StorePools::from(*database_));
    return runner_.run(store.search_capture(std::move(request)));
  }

  // What the last search or floor spent: each is a request of its own, renewed as it starts.
  const sql::RequestBudget& budget() const { return *database_->budget; }

  // The floor: the ranked full-text query alone, cut to one page.
  sql::SqlResult<std::size_t> try_bare_match(const std::string& fts_query, std::int64_t offset) {
    auto statement = [fts_query, offset](sql::Connection& c) {
      return c.fetch_all(sql::Query("SELECT rowid FROM search_documents_fts WHERE "
                                    "search_documents_fts MATCH ?1 ORDER BY "
                                    "bm25(search_documents_fts, 5.0, 1.0) LIMIT 5 OFFSET ?2")
                             .bind(fts_query)
                             .bind(offset));
    };
    database_->budget->renew();
    auto rows = runner_.run(database_->read_pool.with_connection(std::move(statement)));
    if (!rows) return rows.error();
    return rows->size();
  }

  std::int64_t largest_document_id() {
    return read_number(sql::Query("SELECT COALESCE(MAX(id), 0) AS n FROM search_documents"));
  }

  std::int64_t count_matches(const std::string& fts_query) {
    return read_number(sql::Query("SELECT count(*) AS n FROM search_documents_fts WHERE "
                                  "search_documents_fts MATCH ?1")
                           .bind(fts_query));
  }

 private:
  // Runs a statement whose one row holds the integer column "n".
  std::int64_t read_number(sql::Query query) {
    auto statement = [query = std::move(query)](sql::Connection& c) { return c.fetch_one(query); };
    database_->budget->renew();
    auto row = runner_.run(database_->read_pool.with_connection(std::move(statement)));
    if (!row) throw std::runtime_error("statement failed: " + row.error().to_string());
    auto n = row->get<std::int64_t>("n");
    if (!n) throw std::runtime_error("unreadable count: " + n.error().to_string());
    return *n;
  }

  testing::IoRunner runner_;
  std::unique_ptr<Database> database_;  // closed before the runner goes
};

OpenedBenchIndex* g_index = nullptr;

std::string fts_text(std::string_view term) { return search::parse_search_query(term).fts_query; }

// A client's request for page `page` (from 1) of five results in each list; later pages carry
// the snapshot of the first, as a client paging through results does.
AppResult<search::SearchCaptureRequest> page_request(std::string_view term, std::uint32_t page) {
  search::SearchCaptureRequest request;
  request.query = std::string(term);
  if (page > 1) {
    auto first = page_request(term, 1);
    if (!first) return first.error();
    auto response = g_index->try_search(*first);
    if (!response) return response.error();
    request.frame_offset = (page - 1) * 5;
    request.audio_offset = (page - 1) * 5;
    request.snapshot_document_id = response->snapshot_document_id;
  }
  return request;
}

// A search or floor that the engine's limits refuse ends its benchmark as a row of its own that
// says so; the run goes on with the next.
void skip_refused(benchmark::State& state, const std::string& message) {
  state.SkipWithError(("refused: " + message).c_str());
}

void run_search(benchmark::State& state, std::string_view term, std::uint32_t page) {
  const auto request = page_request(term, page);
  if (!request) return skip_refused(state, request.error().message());
  auto response = g_index->try_search(*request);  // warms the page cache
  if (!response) return skip_refused(state, response.error().message());
  for (auto _ : state) {
    response = g_index->try_search(*request);
    if (!response) {
      skip_refused(state, response.error().message());
      break;
    }
    benchmark::DoNotOptimize(response);
  }
  if (!response) return;
  state.counters["frames"] = static_cast<double>(response->frames.size());
  state.counters["audio"] = static_cast<double>(response->audio.size());
  state.counters["more"] = response->frames_has_more && response->audio_has_more ? 1 : 0;
}

void run_floor(benchmark::State& state, std::string_view term, std::uint32_t page) {
  const std::string fts = fts_text(term);
  const std::int64_t offset = (page - 1) * 5;
  auto rows = g_index->try_bare_match(fts, offset);
  if (!rows) return skip_refused(state, rows.error().to_string());
  for (auto _ : state) {
    rows = g_index->try_bare_match(fts, offset);
    if (!rows) {
      skip_refused(state, rows.error().to_string());
      break;
    }
    benchmark::DoNotOptimize(rows);
  }
  if (rows) state.counters["rows"] = static_cast<double>(*rows);
}

void register_pair(const std::string& name, std::string_view term, std::uint32_t page) {
  benchmark::RegisterBenchmark(name.c_str(), run_search, term, page)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), run_floor, term, page)
      ->Unit(benchmark::kMillisecond);
}

// A search that the engine's limits may stop, timed until its answer or its stop, once; the
// engine's peak memory in MiB and whether it stopped are its counters.
void run_search_to_limit(benchmark::State& state, std::string_view term) {
  search::SearchCaptureRequest request;
  request.query = std::string(term);
  bool stopped = false;
  sqlite3_memory_highwater(1);
  for (auto _ : state) {
    auto response = g_index->try_search(request);
    stopped = !response;
    benchmark::DoNotOptimize(response);
  }
  state.counters["engine_MiB"] = static_cast<double>(sqlite3_memory_highwater(0)) / 1048576.0;
  state.counters["stopped"] = stopped ? 1 : 0;
}

// Its floor: the bare ranked full-text query on a connection of the same pool, under the same
// limits.
void run_floor_to_limit(benchmark::State& state, std::string_view term) {
  const std::string fts = fts_text(term);
  bool stopped = false;
  sqlite3_memory_highwater(1);
  for (auto _ : state) stopped = !g_index->try_bare_match(fts, 0);
  state.counters["engine_MiB"] = static_cast<double>(sqlite3_memory_highwater(0)) / 1048576.0;
  state.counters["stopped"] = stopped ? 1 : 0;
}

void register_pair_to_limit(const std::string& name, std::string_view term) {
  benchmark::RegisterBenchmark(name.c_str(), run_search_to_limit, term)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), run_floor_to_limit, term)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
}

// The costliest shapes of query text, each of at most `terms` terms: the cost of matching, ranking
// and cutting snippets grows with the number of terms on every matching row, and the common words
// match almost every row. Each runs at the most terms a search takes.
std::string common_words(std::size_t count, std::string_view separator) {
  static constexpr std::string_view kWords[] = {"project", "the",    "and",    "for",
                                                "with",    "review", "report", "release"};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += separator;
    out += kWords[i % std::size(kWords)];
  }
  return out;
}

// project project project ...
std::string repeated_word_query(std::size_t terms) {
  std::string out;
  for (std::size_t i = 0; i < terms; ++i) out += i > 0 ? " project" : "project";
  return out;
}

// project -aaa OR project -aab OR ...: two terms per group.
std::string exclusion_groups_query(std::size_t terms) {
  std::string out;
  for (std::size_t g = 0; g < terms / 2; ++g) {
    const char excluded[] = {static_cast<char>('a' + g / 676 % 26),
                             static_cast<char>('a' + g / 26 % 26), static_cast<char>('a' + g % 26),
                             '\0'};
    out += (g > 0 ? " OR project -" : "project -") + std::string(excluded);
  }
  return out;
}

// project OR the OR and OR ...
std::string common_alternatives_query(std::size_t terms) { return common_words(terms, " OR "); }

// "project the and for ...": one quoted phrase of `terms` words.
std::string long_phrase_query(std::size_t terms) { return '"' + common_words(terms, " ") + '"'; }

// re* pr* re* pr* ...: every prefix stands for many words of the index.
std::string prefixes_query(std::size_t terms) {
  std::string out;
  for (std::size_t i = 0; i < terms; ++i) out += i % 2 ? " pr*" : (i > 0 ? " re*" : "re*");
  return out;
}

// re* OR pr* OR ...
std::string prefix_alternatives_query(std::size_t terms) {
  std::string out;
  for (std::size_t i = 0; i < terms; ++i) out += i % 2 ? " OR pr*" : (i > 0 ? " OR re*" : "re*");
  return out;
}

struct QueryShape {
  const char* name;
  std::string (*query)(std::size_t terms);
};

constexpr QueryShape kCostlyShapes[] = {
    {"repeated_word", repeated_word_query},
    {"exclusion_groups", exclusion_groups_query},
    {"common_alternatives", common_alternatives_query},
    {"long_phrase", long_phrase_query},
    {"prefixes", prefixes_query},
    {"prefix_alternatives", prefix_alternatives_query},
};

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kibibytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const BenchConfig config = read_config(argc, argv);
    prepare_index(config);
    OpenedBenchIndex index(config);
    g_index = &index;
    std::printf("search documents up to id %lld\n",
                static_cast<long long>(index.largest_document_id()));
    for (const auto term :
         {fixtures::kCorpusRareTerm, fixtures::kCorpusMidTerm, fixtures::kCorpusCommonTerm}) {
      std::printf("documents matching \"%s\": %lld\n", std::string(term).c_str(),
                  static_cast<long long>(index.count_matches(fts_text(term))));
    }
    bench::print_search_costs(
        [&index](search::SearchCaptureRequest request) { return index.try_search(request); },
        index.budget());
    const double open_rss = peak_rss_mib();
    register_pair("search_capture/rare_term", fixtures::kCorpusRareTerm, 1);
    register_pair("search_capture/mid_term", fixtures::kCorpusMidTerm, 1);
    register_pair("search_capture/common_term", fixtures::kCorpusCommonTerm, 1);
    register_pair("search_capture/common_term_page_3", fixtures::kCorpusCommonTerm, 3);
    std::deque<std::string> costly_queries;  // outlive the benchmarks that read them
    for (const auto& shape : kCostlyShapes) {
      costly_queries.push_back(shape.query(search::kMaxQueryTerms));
      if (!search::parse_search_query(costly_queries.back()).errors.empty()) {
        throw std::runtime_error(std::string(shape.name) + " is refused at the limit");
      }
      register_pair(std::string("search_capture/") + shape.name + "_at_limit",
                    costly_queries.back(), 1);
    }
    // The costliest shapes of a person's query, stopped by the engine's limits.
    std::deque<std::string> stopped_queries;
    for (const std::size_t count : {8, 16, 32}) {
      stopped_queries.push_back(bench::repeated_prefix("pr", count));
      register_pair_to_limit("search_capture/pr*_x" + std::to_string(count),
                             stopped_queries.back());
    }
    zarvo::bench::run_ratios();
    std::printf("\npeak RSS: %.1f MiB (%.1f MiB before the first search)\n", peak_rss_mib(),
                open_rss);
    g_index = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "search_capture_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
