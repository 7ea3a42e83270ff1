// Generating the benchmarks' capture index, or reusing it.
#include "generated_index.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fixtures/capture_index_fixture.h"
#include "fixtures/search_corpus.h"

namespace zarvo::bench {

namespace {

namespace fs = std::filesystem;

// Bumped whenever the generator's output changes, so that an index of an older shape is rebuilt.
constexpr std::string_view kCorpusShape = "broker-corpus-2";
constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The marker names the shape, the size and the instant the captures end at.
struct Marker {
  std::string shape;
  std::uint64_t documents = 0;
  std::int64_t end_at_ms = 0;
};

fs::path marker_path(const GeneratedIndexConfig& c) { return c.dir / "broker-corpus-ready"; }

std::optional<Marker> read_marker(const GeneratedIndexConfig& c) {
  std::ifstream in(marker_path(c));
  Marker marker;
  if (!(in >> marker.shape >> marker.documents >> marker.end_at_ms)) return std::nullopt;
  return marker;
}

// Generates the index with its captures ending now, in a child process; returns the end.
std::int64_t generate_index(const GeneratedIndexConfig& c) {
  fs::remove_all(c.dir / "save");
  fs::remove_all(c.dir / "keys");
  fs::create_directories(c.dir);
  // Marks the directory as ours at once, so that an interrupted generation is redone, not used.
  std::ofstream(marker_path(c)) << "generating\n";
  const std::int64_t end_at_ms = now_ms();
  std::printf("generating %llu documents into %s\n", static_cast<unsigned long long>(c.documents),
              c.dir.c_str());
  std::fflush(stdout);
  run_in_child_process([&c, end_at_ms] {
    fixtures::CorpusOptions options;
    options.documents = c.documents;
    options.end_at_ms = end_at_ms;
    auto fixture = fixtures::CaptureIndexFixture::create(c.dir / "save", c.dir / "keys",
                                                         {.key = fixtures::kDerivedKeyPassphrase});
    const auto s = fixtures::generate_search_corpus(fixture, options);
    fixture.close();
    std::printf("generated %llu documents, %llu recordings, %llu speaker turns, %s to %s\n",
                static_cast<unsigned long long>(s.documents),
                static_cast<unsigned long long>(s.audio_segments),
                static_cast<unsigned long long>(s.speaker_turns), s.first_capture_at.c_str(),
                s.last_capture_at.c_str());
  });
  std::ofstream(marker_path(c)) << kCorpusShape << ' ' << c.documents << ' ' << end_at_ms << '\n';
  return end_at_ms;
}

// Reuses an index of this shape and size that ends less than a day ago, else generates one. A
// directory that holds something else than this benchmark's index is refused, never cleared.
std::int64_t prepare_impl(const GeneratedIndexConfig& c) {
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

}  // namespace

void run_in_child_process(const std::function<void()>& generate) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int code = 0;
    try {
      generate();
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
}

std::int64_t prepare_generated_index(const GeneratedIndexConfig& config) {
  return prepare_impl(config);
}

}  // namespace zarvo::bench
