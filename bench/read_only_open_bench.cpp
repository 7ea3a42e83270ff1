// One brokered request's work on the capture index: open it read-only, run one search, close it.
// Its floor is the bare library work of the same request: two keyed connections, each running
// one statement, and the bare FTS5 query for the same term. Peak memory of the process follows.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>

#include "app_infra/app_infra.h"
#include "bench_ratio.h"
#include "fixtures/capture_index_fixture.h"
#include "fixtures/search_documents.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace {

using namespace zarvo;

// Every tenth document holds "invoice", so 200 of the 2000 match the search.
constexpr int kDocuments = 2000;

// dir is declared before fixture, and members are built in declaration order, so the directory
// exists when fixture's initializer uses it.
struct SampleIndex {
  SampleIndex()
      : fixture(fixtures::CaptureIndexFixture::create(dir / "save", dir / "keys",
                                                      {.key = fixtures::kDerivedKeyPassphrase})) {
    std::vector<fixtures::ScreenDocument> documents;
    for (int i = 1; i <= kDocuments; ++i) {
      documents.push_back(fixtures::screen_document(i, i,
                                                    (i % 10 == 0 ? "invoice " : "") +
                                                        std::string("meeting notes draft ") +
                                                        std::to_string(i)));
    }
    fixtures::insert_screen_documents(fixture, documents);
    // Closing the fixture leaves the index on disk for each benchmark to open afresh.
    fixture.close();
  }
  testing::TempDir dir;
  fixtures::CaptureIndexFixture fixture;
};

// The index is built on first use and shared by both benchmarks. It is called before the timed
// loop, so building it is never timed.
SampleIndex& sample() {
  static SampleIndex index;
  return index;
}

void BM_OpenSearchClose(benchmark::State& state) {
  auto& s = sample();
  BrokeredReaderSettings settings;
  settings.key_environment.key_dir = s.fixture.key_dir();
  for (auto _ : state) {
    // The runner and the opened infra go out of scope at the end of each iteration, so closing is
    // timed too.
    testing::IoRunner runner;
    auto infra = runner.run(AppInfra::initialize_read_only(s.fixture.save_dir(), settings));
    if (!infra) {
      state.SkipWithError(infra.error().message().c_str());
      break;
    }
    search::SearchCaptureRequest request;
    request.query = "invoice";
    auto response = runner.run(infra->search_capture(std::move(request)));
    // An empty result marks the benchmark as an error, but the loop goes on.
    if (!response || response->frames.empty()) state.SkipWithError("search found nothing");
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_OpenSearchClose)->Name("open_search_close")->Unit(benchmark::kMillisecond);

void BM_Floor(benchmark::State& state) {
  auto& s = sample();
  for (auto _ : state) {
    // Both connections are destroyed at the end of each iteration, so opening and closing both are
    // timed.
    auto first = fixtures::open_fixture_connection(s.fixture.db_path(), s.fixture.key(), false);
    auto schema = first->fetch_one(sql::Query("SELECT count(*) FROM sqlite_master"));
    auto second = fixtures::open_fixture_connection(s.fixture.db_path(), s.fixture.key(), false);
    auto hits = second->fetch_all(
        sql::Query("SELECT rowid FROM search_documents_fts WHERE search_documents_fts MATCH ?1 "
                   "ORDER BY bm25(search_documents_fts, 5.0, 1.0) LIMIT 5")
            .bind("invoice"));
    benchmark::DoNotOptimize(schema);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_Floor)->Name("open_search_close/floor")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int status = zarvo::bench::run_with_ratios(argc, argv);
  rusage usage{};
  // This is read after every benchmark has run. On Linux, ru_maxrss is in KiB.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
  return status;
}
