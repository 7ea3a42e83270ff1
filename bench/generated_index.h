// The generated capture index that the broker-level benchmarks run on: 1,000,000 search documents
// by default, with people, voices and speaker turns, its captures ending at the instant it was
// generated. It is generated once into a directory, in a child process so that its memory does
// not count in a benchmark's, and reused while it holds the same number of documents and ends
// less than a day ago. Its settings are read from a benchmark's command line
// (bench_command_line.h):
//   --documents=N     or ZARVO_BENCH_BROKER_DOCUMENTS   (default 1000000)
//   --index-dir=DIR   or ZARVO_BENCH_BROKER_INDEX_DIR   (default /tmp/zarvo-broker-bench-<N>)
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace zarvo::bench {

struct GeneratedIndexConfig {
  std::uint64_t documents = 1'000'000;
  std::filesystem::path dir;

  std::filesystem::path save_dir() const { return dir / "save"; }
  std::filesystem::path key_dir() const { return dir / "keys"; }
};

// Where a benchmark's index settings come from: two environment variables, and the stem of the
// default directory below /tmp, to which the document count is appended.
struct IndexSettingNames {
  std::string_view documents_variable;
  std::string_view dir_variable;
  std::string_view default_dir_stem;
};

inline constexpr IndexSettingNames kGeneratedIndexSettings{
    "ZARVO_BENCH_BROKER_DOCUMENTS", "ZARVO_BENCH_BROKER_INDEX_DIR", "zarvo-broker-bench-"};

// Reuses the index when it is fresh enough, else generates it; returns the instant its captures
// end at, in Unix milliseconds. A directory holding something other than this index is refused,
// never cleared. Throws std::runtime_error on failure.
std::int64_t prepare_generated_index(const GeneratedIndexConfig& config);

// Runs `generate` in a forked child, so that its memory stays out of the benchmark's, waits for
// it and prints how long it took. Throws std::runtime_error when the child fails.
void run_in_child_process(const std::function<void()>& generate);

}  // namespace zarvo::bench
