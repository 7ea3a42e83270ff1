// The search store's lookups on the read pool.
#include "app_infra/search/search_store.h"

#include <utility>

#include "app_infra/records/column_read.h"

namespace zarvo::search {

namespace asio = boost::asio;

namespace {

// SQLite's TRIM removes blanks only: a text of tabs or line feeds still qualifies.
constexpr const char* kEquivalentReuseText =
    "SELECT processing_results.result_text AS result_text, processing_results.subject_type AS "
    "source_subject_type, processing_results.subject_id AS source_subject_id FROM "
    "search_documents JOIN processing_results ON processing_results.id = "
    "search_documents.processing_result_id WHERE search_documents.anchor_type = 'frame' AND "
    "search_documents.frame_id = ?1 AND search_documents.text_source_kind = 'equivalent_reuse' "
    "AND search_documents.processing_result_id IS NOT NULL AND "
    "LENGTH(TRIM(COALESCE(processing_results.result_text, ''))) > 0 ORDER BY "
    "search_documents.id DESC, processing_results.id DESC LIMIT 1";

}  // namespace

asio::awaitable<AppResult<std::optional<EquivalentReuseText>>>
SearchStore::equivalent_reuse_text_for_frame(std::int64_t frame_id) const {
  // The frame id binds to ?1; the statement's ORDER BY and LIMIT 1 leave at most one row, the
  // newest document's text with ties going to the newest processing result.
  auto query = sql::Query(kEquivalentReuseText).bind(frame_id);
  auto read_pool = pools_.read_pool;  // the store may go before the statement ends
  auto row = co_await read_pool.fetch_optional(std::move(query));
  // A pool failure becomes an Sql error, while an absent row is no error but an empty optional,
  // meaning the frame reuses no text.
  if (!row) co_return AppInfraError::Sql(std::move(row).error());
  if (!*row) co_return std::optional<EquivalentReuseText>();
  EquivalentReuseText found;
  // All three columns are read before finish, which yields either the filled record or an error,
  // and an error is passed on unchanged below.
  records::ColumnReader columns(**row);
  columns.read(found.text, "result_text");
  columns.read(found.source_subject_type, "source_subject_type");
  columns.read(found.source_subject_id, "source_subject_id");
  auto record = columns.finish(std::move(found));
  if (!record) co_return std::move(record).error();
  co_return std::optional<EquivalentReuseText>(std::move(*record));
}

}  // namespace zarvo::search
