// Lean keyword statements. They keep the full statement's joins, filters and ordering, so they
// see exactly its rows in exactly its order.
#include "app_infra/search/keyword_stream.h"

#include <algorithm>
#include <limits>

#include "app_infra/records/audio_segment.h"
#include "app_infra/search/hit_columns.h"
#include "app_infra/search/search_predicates.h"

namespace zarvo::search {

namespace asio = boost::asio;

namespace {

// Rows read by id per statement, far below the engine's parameter limit.
constexpr std::size_t kIdsPerStatement = 500;

constexpr std::string_view kSnippet =
    "CASE WHEN instr(snippet(search_documents_fts, 0, '<mark>', '</mark>', '...', 12), "
    "'<mark>') > 0 THEN snippet(search_documents_fts, 0, '<mark>', '</mark>', '...', 12) ELSE "
    "snippet(search_documents_fts, 1, '<mark>', '</mark>', '...', 12) END AS snippet";

// The full screen hit row of the keyword statement, with the snippet left empty and the rank
// filled in from the ordering pass.
std::string frame_hit_rows_sql() {
  std::string sql(hit_columns::kFrameDocument);
  sql += "'' AS snippet, 0.0 AS rank, ";
  sql += hit_columns::kFrameAndRedactions;
  sql +=
      " FROM search_documents JOIN frames ON frames.id = search_documents.frame_id LEFT JOIN "
      "frame_metadata_snapshots ON frame_metadata_snapshots.id = frames.metadata_snapshot_id "
      "WHERE search_documents.id IN (";
  return sql;
}

// Each segment once, with the redaction count its audio hits carry.
std::string segment_rows_sql() {
  std::string sql("SELECT ");
  sql += hit_columns::kSegmentAndRedactions;
  sql += " FROM audio_segments WHERE audio_segments.id IN (";
  return sql;
}

void push_id_list(sql::QueryBuilder& builder, const std::vector<std::int64_t>& ids,
                  std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) builder.push(", ");
    builder.push_bind(ids[i]);
  }
  builder.push(")");
}

std::uint32_t clamp_count(std::int64_t count) {
  if (count <= 0) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

std::int64_t non_negative(const std::optional<std::int64_t>& value) {
  return value && *value > 0 ? *value : 0;
}

template <class T>
sql::SqlResult<T> column(const sql::Statement& statement, int index, std::string_view name) {
  return sql::Row::decode<T>(name, statement.value(index));
}

// SQLite's ordering of two values under the BINARY collation: NULL, then numbers (compared by
// value), then text, then blobs (both compared bytewise, a prefix first).
int compare_sqlite_values(const sql::Value& a, const sql::Value& b) {
  auto klass = [](const sql::Value& v) {
    switch (v.index()) {
      case 0:
        return 0;
      case 1:
      case 2:
        return 1;
      case 3:
        return 2;
      default:
        return 3;
    }
  };
  if (klass(a) != klass(b)) return klass(a) < klass(b) ? -1 : 1;
  switch (klass(a)) {
    case 0:
      return 0;
    case 1: {
      auto number = [](const sql::Value& v) -> long double {
        if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<long double>(*i);
        return static_cast<long double>(std::get<double>(v));
      };
      const long double x = number(a);
      const long double y = number(b);
      return x < y ? -1 : (y < x ? 1 : 0);
    }
    case 2: {
      const int c = std::get<std::string>(a).compare(std::get<std::string>(b));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default: {
      const auto& x = std::get<sql::Blob>(a);
      const auto& y = std::get<sql::Blob>(b);
      return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end())
                 ? -1
                 : (std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end()) ? 1 : 0);
    }
  }
}

// One matching document before ordering.
struct MatchRow {
  std::int64_t document_id;
  double rank;
  sql::Value absolute_start_at;
  bool is_audio;
  std::int64_t anchor_id;  // frame id or audio segment id
  std::int64_t span_start_ms;
  std::int64_t span_end_ms;
};

}  // namespace

asio::awaitable<AppResult<KeywordOrder>> fetch_keyword_order(
    sql::Pool read_pool, std::string fts_query, NormalizedSearchRefinements refinements,
    std::int64_t snapshot_id, bool want_frames, bool want_audio) {
  sql::QueryBuilder builder(
      "SELECT search_documents.id AS document_id, bm25(search_documents_fts, 5.0, 1.0) AS rank, "
      "search_documents.anchor_type = 'audio' AS is_audio, search_documents.frame_id, "
      "search_documents.audio_segment_id, search_documents.span_start_ms, "
      "search_documents.span_end_ms, search_documents.absolute_start_at FROM "
      "search_documents_fts JOIN search_documents ON "
      "search_documents.id = search_documents_fts.rowid WHERE search_documents_fts MATCH ");
  builder.push_bind(std::move(fts_query));
  if (want_frames && want_audio) {
    builder.push(" AND search_documents.anchor_type IN ('frame', 'audio')");
  } else if (want_frames) {
    builder.push(" AND search_documents.anchor_type = 'frame'");
  } else {
    builder.push(" AND search_documents.anchor_type = 'audio'");
  }
  builder.push(" AND search_documents.id <= ").push_bind(snapshot_id);
  push_search_refinement_predicates(builder, refinements);
  // Ordered here rather than by the engine: the keyword order "rank ASC, absolute_start_at DESC,
  // id DESC" is applied below with the engine's own comparison rules, which spares its sorter a
  // copy of every matching row.
  auto job = [query = builder.build()](sql::Connection& c) -> sql::SqlResult<KeywordOrder> {
    auto statement = c.prepare(query);
    if (!statement) return statement.error();
    std::vector<MatchRow> matches;
    for (;;) {
      auto more = statement->step();
      if (!more) return more.error();
      if (!*more) break;
      auto id = column<std::int64_t>(*statement, 0, "document_id");
      if (!id) return id.error();
      auto rank = column<double>(*statement, 1, "rank");
      if (!rank) return rank.error();
      auto is_audio = column<bool>(*statement, 2, "is_audio");
      if (!is_audio) return is_audio.error();
      if (!*is_audio) {
        auto frame_id = column<std::optional<std::int64_t>>(*statement, 3, "frame_id");
        if (!frame_id) return frame_id.error();
        if (*frame_id)
          matches.push_back({*id, *rank, statement->value(7), false, **frame_id, 0, 0});
        continue;
      }
      auto segment = column<std::optional<std::int64_t>>(*statement, 4, "audio_segment_id");
      if (!segment) return segment.error();
      auto start = column<std::optional<std::int64_t>>(*statement, 5, "span_start_ms");
      if (!start) return start.error();
      auto end = column<std::optional<std::int64_t>>(*statement, 6, "span_end_ms");
      if (!end) return end.error();
      if (*segment) {
        matches.push_back({*id, *rank, statement->value(7), true, **segment, non_negative(*start),
                           non_negative(*end)});
      }
    }
    // Indices are sorted rather than the rows themselves: moving an index beats moving a row.
    std::vector<std::size_t> sorted(matches.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::sort(sorted.begin(), sorted.end(), [&matches](std::size_t x, std::size_t y) {
      const MatchRow& a = matches[x];
      const MatchRow& b = matches[y];
      if (a.rank < b.rank) return true;
      if (b.rank < a.rank) return false;
      const int start = compare_sqlite_values(a.absolute_start_at, b.absolute_start_at);
      if (start != 0) return start > 0;
      return a.document_id > b.document_id;
    });
    KeywordOrder order;
    for (const std::size_t i : sorted) {
      const MatchRow& m = matches[i];
      if (m.is_audio) {
        order.audio.push_back({m.document_id, m.rank, m.span_start_ms, m.span_end_ms, m.anchor_id});
      } else {
        order.frames.push_back({m.document_id, m.rank});
      }
    }
    return order;
  };
  auto order = co_await read_pool.with_connection(std::move(job));
  if (!order) co_return AppInfraError::Sql(std::move(order.error()));
  co_return std::move(*order);
}

asio::awaitable<AppResult<std::vector<FrameHit>>> fetch_frame_hit_rows(
    sql::Pool read_pool, std::vector<RankedDocument> documents) {
  std::vector<std::int64_t> ids;
  ids.reserve(documents.size());
  for (const auto& d : documents) ids.push_back(d.document_id);
  std::unordered_map<std::int64_t, FrameHit> by_id;
  for (std::size_t begin = 0; begin < ids.size(); begin += kIdsPerStatement) {
    const std::size_t end = std::min(ids.size(), begin + kIdsPerStatement);
    sql::QueryBuilder builder(frame_hit_rows_sql());
    push_id_list(builder, ids, begin, end);
    auto rows = co_await read_pool.fetch_all(builder.build());
    if (!rows) co_return AppInfraError::Sql(std::move(rows.error()));
    for (const auto& row : *rows) {
      auto hit = map_frame_hit(row);
      if (!hit) co_return hit.error();
      by_id.insert_or_assign(hit->document_id, std::move(*hit));
    }
  }
  std::vector<FrameHit> hits;
  hits.reserve(documents.size());
  for (const auto& d : documents) {
    auto found = by_id.find(d.document_id);
    // A row that vanished between the two statements cannot happen within one read snapshot of a
    // read-only connection; skip it rather than invent one.
    if (found == by_id.end()) continue;
    hits.push_back(found->second);
    hits.back().rank = d.rank;
  }
  co_return hits;
}

asio::awaitable<AppResult<std::unordered_map<std::int64_t, SegmentWithRedactions>>>
fetch_segments_with_redactions(sql::Pool read_pool, std::vector<std::int64_t> segment_ids) {
  std::sort(segment_ids.begin(), segment_ids.end());
  segment_ids.erase(std::unique(segment_ids.begin(), segment_ids.end()), segment_ids.end());
  std::unordered_map<std::int64_t, SegmentWithRedactions> segments;
  for (std::size_t begin = 0; begin < segment_ids.size(); begin += kIdsPerStatement) {
    const std::size_t end = std::min(segment_ids.size(), begin + kIdsPerStatement);
    sql::QueryBuilder segment_query(segment_rows_sql());
    push_id_list(segment_query, segment_ids, begin, end);
    auto segment_rows = co_await read_pool.fetch_all(segment_query.build());
    if (!segment_rows) co_return AppInfraError::Sql(std::move(segment_rows.error()));
    for (const auto& row : *segment_rows) {
      auto segment = map_audio_segment(row);
      if (!segment) co_return segment.error();
      auto count = row.get<std::int64_t>("secret_redaction_count");
      if (!count) co_return AppInfraError::Sql(std::move(count.error()));
      const std::int64_t id = segment->id;
      segments.insert_or_assign(id,
                                SegmentWithRedactions{std::move(*segment), clamp_count(*count)});
    }
  }
  co_return segments;
}

asio::awaitable<AppResult<std::unordered_map<std::int64_t, std::string>>> fetch_snippets(
    sql::Pool read_pool, std::string fts_query, std::vector<std::int64_t> document_ids) {
  std::unordered_map<std::int64_t, std::string> snippets;
  for (std::size_t begin = 0; begin < document_ids.size(); begin += kIdsPerStatement) {
    const std::size_t end = std::min(document_ids.size(), begin + kIdsPerStatement);
    sql::QueryBuilder builder("SELECT search_documents_fts.rowid AS document_id, ");
    builder.push(kSnippet).push(" FROM search_documents_fts WHERE search_documents_fts MATCH ");
    builder.push_bind(fts_query).push(" AND search_documents_fts.rowid IN (");
    push_id_list(builder, document_ids, begin, end);
    auto rows = co_await read_pool.fetch_all(builder.build());
    if (!rows) co_return AppInfraError::Sql(std::move(rows.error()));
    for (const auto& row : *rows) {
      auto id = row.get<std::int64_t>("document_id");
      if (!id) co_return AppInfraError::Sql(std::move(id.error()));
      auto snippet = row.get<std::string>("snippet");
      if (!snippet) co_return AppInfraError::Sql(std::move(snippet.error()));
      snippets.insert_or_assign(*id, std::move(*snippet));
    }
  }
  co_return snippets;
}

}  // namespace zarvo::search
