// The least work that answers a keyword search on the capture index: resolve the key as a reader
// does, open one keyed connection (one key derivation) and run the bare ranked full-text query.
// Benchmarks of whole searches put their time beside this one.
#pragma once

#include <boost/system/result.hpp>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zarvo::bench {

// The row ids of the `limit` best full-text matches of `term`, or the failure's text.
boost::system::result<std::vector<std::int64_t>, std::string> run_search_floor(
    const std::filesystem::path& save_dir, const std::filesystem::path& key_dir,
    const std::string& term, std::int64_t limit);

}  // namespace zarvo::bench
