// A libFuzzer binary that tests nothing: it writes every input it is given, the seed and then
// libFuzzer's mutations of it, to files named ZARVO_FUZZ_INPUTS followed by "-" and the input's
// number. Its own coverage is the same for every input, so the inputs it makes from a corpus,
// a dictionary, a seed and a number of runs never depend on what the code under test did with
// earlier ones (its coverage, its timing, its threads): scripts/fuzz --fixed makes them here and
// then runs them through a target, so that every run on one commit fuzzes the same inputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const folder = std::getenv("ZARVO_FUZZ_INPUTS");
  static unsigned long count = 0;
  if (folder == nullptr) std::abort();
  char path[4096];
  std::snprintf(path, sizeof path, "%s-%09lu", folder, count++);
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) std::abort();
  const bool written = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) std::abort();
  return 0;
}
