// The open of the capture index for one brokered request, beside its floor: two raw keyed
// connections each running one statement (key derivation dominates both).
#include <benchmark/benchmark.h>

#include "app_infra/db/database.h"
#include "bench_ratio.h"
#include "fixtures/capture_index_fixture.h"
#include "support/async_test.h"
#include "support/temp_dir.h"

namespace {

using namespace zarvo;

struct OpenFixture {
  OpenFixture()
      : fixture(fixtures::CaptureIndexFixture::create(dir / "save", dir / "keys",
                                                      {.key = fixtures::kDerivedKeyPassphrase})) {
    fixture.close();
  }
  // Declared before `fixture`, whose initializer builds under it: members are built in declaration
  // order, so swapping these two would use a directory not yet made.
  testing::TempDir dir;
  fixtures::CaptureIndexFixture fixture;
};

// A single index per process, built on the first call, outside either timed loop, so its creation
// never counts in a measurement and both benchmarks open the same files.
OpenFixture& shared_fixture() {
  static OpenFixture f;
  return f;
}

void BM_InitializeBrokeredReader(benchmark::State& state) {
  auto& f = shared_fixture();
  BrokeredReaderSettings settings;
  // Only the key directory is set, so the other settings keep their defaults.
  settings.key_environment.key_dir = f.fixture.key_dir();
  for (auto _ : state) {
    auto db =
        testing::run_async(Database::initialize_brokered_reader(f.fixture.save_dir(), settings));
    // A failed open marks the benchmark as failed with the error's message rather than timing the
    // failure as an open.
    if (!db) state.SkipWithError(db.error().message().c_str());
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_InitializeBrokeredReader)
    ->Name("initialize_brokered_reader")
    ->Unit(benchmark::kMillisecond);

void BM_TwoKeyedConnections(benchmark::State& state) {
  auto& f = shared_fixture();
  for (auto _ : state) {
    // Two connections per iteration, to match the brokered open this is set against.
    for (int i = 0; i < 2; ++i) {
      auto c = fixtures::open_fixture_connection(f.fixture.db_path(), f.fixture.key(), false);
      auto row = c->fetch_one(sql::Query("SELECT count(*) FROM sqlite_master"));
      benchmark::DoNotOptimize(row);
    }
  }
}
BENCHMARK(BM_TwoKeyedConnections)
    ->Name("initialize_brokered_reader/floor")
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zarvo::bench::run_with_ratios(argc, argv); }
