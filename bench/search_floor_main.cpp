// zarvo_search_floor: the least a process pays to answer a keyword search on the capture index:
// it resolves the key as a reader does, opens one keyed connection (one key derivation) and runs
// the bare ranked full-text query for the term, printing the matching row ids and then "end".
//
//   zarvo_search_floor SAVE_DIR KEY_DIR TERM [LIMIT]
#include <cstdio>
#include <string>

#include "app_infra/capture_index_key_store/key_resolution.h"
#include "app_infra/db/database_path.h"
#include "app_infra/search/query.h"
#include "sql/connection.h"
#include "sql/query.h"

int main(int argc, char** argv) {
  using namespace zarvo;
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: zarvo_search_floor SAVE_DIR KEY_DIR TERM [LIMIT]\n");
    return 2;
  }
  const std::filesystem::path save_dir = argv[1];
  const std::int64_t limit = argc == 5 ? std::stoll(argv[4]) : 20;
  auto db_path = db::prepare_database_path(save_dir);
  if (!db_path) {
    std::fprintf(stderr, "%s\n", db_path.error().message().c_str());
    return 1;
  }
  key_store::KeyResolutionEnvironment environment;
  environment.key_dir = std::filesystem::path(argv[2]);
  auto resolved = key_store::resolve_capture_index_database_key_for_current_process(
      save_dir, *db_path, key_store::CaptureIndexKeyRole::Reader, environment);
  if (!resolved || !resolved->key()) {
    std::fprintf(stderr, "no key for %s\n", db_path->c_str());
    return 1;
  }
  sql::ConnectOptions options;
  options.path = db_path->string();
  options.pragmas.emplace_back("key", resolved->key()->sqlcipher_pragma_value());
  auto connection = sql::Connection::open(options);
  if (!connection) {
    std::fprintf(stderr, "%s\n", connection.error().to_string().c_str());
    return 1;
  }
  const std::string fts = search::parse_search_query(argv[3]).fts_query;
  auto rows =
      (*connection)
          ->fetch_all(
              sql::Query(
                  "SELECT rowid FROM search_documents_fts WHERE search_documents_fts MATCH ?1 "
                  "ORDER BY bm25(search_documents_fts, 5.0, 1.0) LIMIT ?2")
                  .bind(fts)
                  .bind(limit));
  if (!rows) {
    std::fprintf(stderr, "%s\n", rows.error().to_string().c_str());
    return 1;
  }
  for (const auto& row : *rows) {
    auto id = row.get<std::int64_t>("rowid");
    std::printf("%lld\n", static_cast<long long>(id ? *id : -1));
  }
  std::printf("end\n");
  return 0;
}
