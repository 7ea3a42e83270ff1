// zarvo_search_floor: the least a process pays to answer a keyword search on the capture index:
// it resolves the key as a reader does, opens one keyed connection (one key derivation) and runs
// the bare ranked full-text query for the term, printing the matching row ids and then "end".
//
//   zarvo_search_floor SAVE_DIR KEY_DIR TERM [LIMIT]
#include <cstdio>
#include <string>

#include "search_floor.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: zarvo_search_floor SAVE_DIR KEY_DIR TERM [LIMIT]\n");
    return 2;
  }
  const std::int64_t limit = argc == 5 ? std::stoll(argv[4]) : 20;
  const auto ids = zarvo::bench::run_search_floor(argv[1], argv[2], argv[3], limit);
  if (!ids) {
    std::fprintf(stderr, "%s\n", ids.error().c_str());
    return 1;
  }
  for (const auto id : *ids) std::printf("%lld\n", static_cast<long long>(id));
  std::printf("end\n");
  return 0;
}
