// One keyed connection and one ranked full-text query, opened and closed for each call.
#include "search_floor.h"

#include "app_infra/capture_index_key_store/key_resolution.h"
#include "app_infra/db/database_path.h"
#include "app_infra/search/query.h"
#include "sql/connection.h"
#include "sql/query.h"

namespace zarvo::bench {

boost::system::result<std::vector<std::int64_t>, std::string> run_search_floor(
    const std::filesystem::path& save_dir, const std::filesystem::path& key_dir,
    const std::string& term, std::int64_t limit) {
  using Failure = boost::system::result<std::vector<std::int64_t>, std::string>;
  auto db_path = db::prepare_database_path(save_dir);
  if (!db_path) return Failure(boost::system::in_place_error, db_path.error().message());
  key_store::KeyResolutionEnvironment environment;
  environment.key_dir = key_dir;
  // A failed resolution and one that yields no key both give the same "no key" message.
  auto resolved = key_store::resolve_capture_index_database_key_for_current_process(
      save_dir, *db_path, key_store::CaptureIndexKeyRole::Reader, environment);
  if (!resolved || !resolved->key()) {
    return Failure(boost::system::in_place_error, "no key for " + db_path->string());
  }
  sql::ConnectOptions options;
  options.path = db_path->string();
  options.pragmas.emplace_back("key", resolved->key()->sqlcipher_pragma_value());
  auto connection = sql::Connection::open(options);
  if (!connection) return Failure(boost::system::in_place_error, connection.error().to_string());
  // The term goes through the same query parser as full searches, so both run the same FTS
  // expression.
  const std::string fts = search::parse_search_query(term).fts_query;
  // FTS5's bm25 gives lower scores to better matches, so ascending order puts the best first; the
  // first column weighs five times the second.
  auto rows =
      (*connection)
          ->fetch_all(
              sql::Query(
                  "SELECT rowid FROM search_documents_fts WHERE search_documents_fts MATCH ?1 "
                  "ORDER BY bm25(search_documents_fts, 5.0, 1.0) LIMIT ?2")
                  .bind(fts)
                  .bind(limit));
  if (!rows) return Failure(boost::system::in_place_error, rows.error().to_string());
  std::vector<std::int64_t> ids;
  for (const auto& row : *rows) {
    auto id = row.get<std::int64_t>("rowid");
    // A row without a readable rowid becomes -1, so the list still has one entry per row.
    ids.push_back(id ? *id : -1);
  }
  return ids;
}

}  // namespace zarvo::bench
