// The keyword ordering pass. Its statement keeps the full keyword statement's join, anchor types,
// snapshot bound and filters, so it sees exactly that statement's rows; the ordering is applied
// here with the engine's own comparison rules, which spares the engine's sorter a copy of every
// matching row.
#include "app_infra/search/keyword_order.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

#include "app_infra/search/pool_parts.h"
#include "app_infra/search/query_fts.h"
#include "app_infra/search/search_predicates.h"

namespace zarvo::search {

namespace asio = boost::asio;

namespace {

// absolute_start_at as the engine orders it: NULL, then numbers by value, then text, then blobs.
// Text and blob bytes are kept in the arena of their list.
struct StartKey {
  std::uint8_t order_class = 0;  // 0 NULL, 1 number, 2 text, 3 blob
  bool is_integer = false;
  std::int64_t integer = 0;
  double real = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// One matching document before ordering.
struct MatchRow {
  std::int64_t document_id;
  double rank;
  std::int64_t anchor_id;  // frame id or audio segment id
  std::int64_t span_start_ms;
  std::int64_t span_end_ms;
  StartKey start;
};

// Rows of one list and the bytes of their start texts.
struct RowList {
  std::vector<MatchRow> rows;
  std::string arena;

  void add(std::int64_t document_id, double rank, std::int64_t anchor_id, std::int64_t span_start,
           std::int64_t span_end, const sql::Statement::ValueView& start) {
    StartKey key;
    switch (start.storage_class) {
      case 1:
        key.order_class = 1;
        key.is_integer = true;
        key.integer = start.integer;
        break;
      case 2:
        key.order_class = 1;
        key.real = start.real;
        break;
      case 3:
      case 4:
        key.order_class = start.storage_class == 3 ? 2 : 3;
        key.offset = arena.size();
        key.length = start.bytes.size();
        arena.append(start.bytes);
        break;
      default:
        break;
    }
    rows.push_back({document_id, rank, anchor_id, span_start, span_end, key});
  }
  std::string_view bytes(const StartKey& key) const {
    return std::string_view(arena).substr(key.offset, key.length);
  }
};

// The rows one statement read, each list sorted in keyword order.
struct PassRows {
  RowList frames;
  RowList audio;
  // Set when the statement stopped early: it read every row with an id up to this one.
  std::optional<std::int64_t> read_through;
};

// The split rule of one pass in id order.
struct SplitRule {
  std::chrono::milliseconds first_check;
  std::chrono::milliseconds worth;
  std::size_t rows_per_check = 1;
  std::int64_t last_id = 0;  // the largest id the pass can read
};

std::int64_t non_negative(const std::optional<std::int64_t>& value) {
  return value && *value > 0 ? *value : 0;
}

template <class T>
sql::SqlResult<T> column(const sql::Statement& statement, int index, std::string_view name) {
  return sql::Row::decode<T>(name, statement.value(index));
}

// SQLite's ordering of two absolute_start_at values under the BINARY collation: NULL, then
// numbers (compared by value), then text, then blobs (both compared bytewise, a prefix first).
int compare_starts(const RowList& list_a, const StartKey& a, const RowList& list_b,
                   const StartKey& b) {
  if (a.order_class != b.order_class) return a.order_class < b.order_class ? -1 : 1;
  switch (a.order_class) {
    case 0:
      return 0;
    case 1: {
      if (a.is_integer && b.is_integer) return a.integer < b.integer ? -1 : (b.integer < a.integer);
      // Both fit a long double exactly: a 64-bit integer and a double alike.
      auto number = [](const StartKey& k) -> long double {
        return k.is_integer ? static_cast<long double>(k.integer)
                            : static_cast<long double>(k.real);
      };
      const long double x = number(a);
      const long double y = number(b);
      return x < y ? -1 : (y < x ? 1 : 0);
    }
    default: {
      // Compared as unsigned bytes, as memcmp does.
      const int c = list_a.bytes(a).compare(list_b.bytes(b));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
}

// "rank ASC, absolute_start_at DESC, id DESC"; ids are unique, so no two rows tie.
bool keyword_less(const RowList& list_a, const MatchRow& a, const RowList& list_b,
                  const MatchRow& b) {
  if (a.rank < b.rank) return true;
  if (b.rank < a.rank) return false;
  const int start = compare_starts(list_a, a.start, list_b, b.start);
  if (start != 0) return start > 0;
  return a.document_id > b.document_id;
}

void sort_list(RowList& list) {
  std::sort(list.rows.begin(), list.rows.end(), [&list](const MatchRow& a, const MatchRow& b) {
    return keyword_less(list, a, list, b);
  });
}

// The ordering statement over ids in (after_id, through_id], in id order when `in_id_order`.
sql::Query ordering_query(const std::string& fts_query,
                          const NormalizedSearchRefinements& refinements, std::int64_t snapshot_id,
                          bool want_frames, bool want_audio, std::optional<std::int64_t> after_id,
                          std::optional<std::int64_t> through_id, bool in_id_order) {
  sql::QueryBuilder builder(
      "SELECT search_documents.id AS document_id, bm25(search_documents_fts, 5.0, 1.0) AS rank, "
      "search_documents.anchor_type = 'audio' AS is_audio, search_documents.frame_id, "
      "search_documents.audio_segment_id, search_documents.span_start_ms, "
      "search_documents.span_end_ms, search_documents.absolute_start_at FROM "
      "search_documents_fts JOIN search_documents ON "
      "search_documents.id = search_documents_fts.rowid WHERE search_documents_fts MATCH ");
  builder.push_bind(fts_query);
  if (want_frames && want_audio) {
    builder.push(" AND search_documents.anchor_type IN ('frame', 'audio')");
  } else if (want_frames) {
    builder.push(" AND search_documents.anchor_type = 'frame'");
  } else {
    builder.push(" AND search_documents.anchor_type = 'audio'");
  }
  builder.push(" AND search_documents.id <= ").push_bind(snapshot_id);
  // Bounds on the full-text table's own rowid let it skip straight to the range.
  if (after_id) builder.push(" AND search_documents_fts.rowid > ").push_bind(*after_id);
  if (through_id) builder.push(" AND search_documents_fts.rowid <= ").push_bind(*through_id);
  push_search_refinement_predicates(builder, refinements);
  if (in_id_order) builder.push(" ORDER BY search_documents_fts.rowid");
  return builder.build();
}

// The smallest document id, where the first half of a prefix's pass starts.
constexpr const char* kFirstDocumentSql = "SELECT MIN(id) AS first_id FROM search_documents";

// The segment an audio document joins, found by the full audio statement's own join condition.
constexpr const char* kJoinedSegmentSql =
    "SELECT audio_segments.id AS segment_id FROM search_documents JOIN audio_segments ON "
    "audio_segments.id = search_documents.audio_segment_id WHERE search_documents.id = ?1";

sql::SqlResult<std::optional<std::int64_t>> joined_segment(sql::Connection& c,
                                                           std::int64_t document_id) {
  auto row = c.fetch_optional(sql::Query(kJoinedSegmentSql).bind(document_id));
  if (!row) return row.error();
  if (!*row) return std::optional<std::int64_t>();
  auto id = (*row)->get<std::int64_t>("segment_id");
  if (!id) return id.error();
  return std::optional<std::int64_t>(*id);
}

// Adds the current row to its list when the full statement of that list could join it. Anchor
// columns are read as the joins read them, so a malformed row that joins nothing is skipped
// instead of failing the search: a screen document with any frame_id but NULL is kept, its frame
// being joined when its row is read by id; an audio document with an integer segment id and
// readable spans is kept, its segment being read by id; any other audio document with a segment
// value is looked up through the join, and its spans must read only when it joins.
sql::SqlResult<void> add_row(sql::Connection& c, const sql::Statement& statement,
                             std::int64_t document_id, double rank, PassRows& out) {
  constexpr std::size_t kNull = 0;
  constexpr std::size_t kInteger = 1;
  auto is_audio = column<bool>(statement, 2, "is_audio");
  if (!is_audio) return is_audio.error();
  if (!*is_audio) {
    if (statement.value_view(3).storage_class != kNull) {
      out.frames.add(document_id, rank, 0, 0, 0, statement.value_view(7));
    }
    return {};
  }
  const auto segment_value = statement.value_view(4);
  if (segment_value.storage_class == kNull) return {};
  auto start = column<std::optional<std::int64_t>>(statement, 5, "span_start_ms");
  auto end = column<std::optional<std::int64_t>>(statement, 6, "span_end_ms");
  std::int64_t segment = segment_value.integer;
  if (segment_value.storage_class != kInteger || !start || !end) {
    auto joined = joined_segment(c, document_id);
    if (!joined) return joined.error();
    if (!*joined) return {};
    if (!start) return start.error();
    if (!end) return end.error();
    segment = **joined;
  }
  out.audio.add(document_id, rank, segment, non_negative(*start), non_negative(*end),
                statement.value_view(7));
  return {};
}

// Steps one ordering statement on the calling worker and sorts what it read. With a split rule
// the statement must read in id order; it stops early when the rule says so. It gives up when
// `stop` turns true.
sql::SqlResult<PassRows> read_pass(sql::Connection& c, const sql::Query& query,
                                   std::optional<SplitRule> split,
                                   const std::atomic<bool>* stop = nullptr) {
  auto statement = c.prepare(query);
  if (!statement) return statement.error();
  const auto started = std::chrono::steady_clock::now();
  PassRows out;
  std::optional<std::int64_t> first_id;
  std::size_t rows = 0;
  for (;;) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      return sql::SqlError::protocol("a keyword ordering part was stopped");
    }
    auto more = statement->step();
    if (!more) return more.error();
    if (!*more) break;
    auto id = column<std::int64_t>(*statement, 0, "document_id");
    if (!id) return id.error();
    auto rank = column<double>(*statement, 1, "rank");
    if (!rank) return rank.error();
    auto added = add_row(c, *statement, *id, *rank, out);
    if (!added) return added.error();
    if (!first_id) first_id = *id;
    if (!split || ++rows % split->rows_per_check != 0) continue;
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (elapsed < split->first_check || *id >= split->last_id) continue;
    // The ids read so far against those left, in unsigned arithmetic: ids may span all of 64 bits.
    const auto done = static_cast<double>(static_cast<std::uint64_t>(*id) -
                                          static_cast<std::uint64_t>(*first_id) + 1);
    const auto left = static_cast<double>(static_cast<std::uint64_t>(split->last_id) -
                                          static_cast<std::uint64_t>(*id));
    if (std::chrono::duration<double>(elapsed).count() * left / done >=
        std::chrono::duration<double>(split->worth).count()) {
      out.read_through = *id;
      break;
    }
  }
  sort_list(out.frames);
  sort_list(out.audio);
  return out;
}

// Cuts the ids in (after_id, through_id] into `parts` ranges of nearly equal width, each given by
// its last id.
std::vector<std::int64_t> range_ends(std::int64_t after_id, std::int64_t through_id,
                                     std::uint32_t parts) {
  const std::uint64_t width =
      static_cast<std::uint64_t>(through_id) - static_cast<std::uint64_t>(after_id);
  std::vector<std::int64_t> ends;
  for (std::uint32_t i = 1; i < parts; ++i) {
    const std::uint64_t step = width / parts * i + width % parts * i / parts;
    if (step == 0) continue;
    const auto end = static_cast<std::int64_t>(static_cast<std::uint64_t>(after_id) + step);
    if (ends.empty() || ends.back() < end) ends.push_back(end);
  }
  ends.push_back(through_id);
  return ends;
}

// Merges sorted lists into one in keyword order, handing each row to `emit`.
template <class Emit>
void merge_runs(const std::vector<const RowList*>& runs, Emit emit) {
  std::vector<std::size_t> next(runs.size(), 0);
  for (;;) {
    std::optional<std::size_t> best;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      if (next[r] == runs[r]->rows.size()) continue;
      if (!best || keyword_less(*runs[r], runs[r]->rows[next[r]], *runs[*best],
                                runs[*best]->rows[next[*best]])) {
        best = r;
      }
    }
    if (!best) return;
    emit(runs[*best]->rows[next[*best]++]);
  }
}

}  // namespace

asio::awaitable<AppResult<KeywordOrder>> fetch_keyword_order(
    sql::Pool read_pool, std::string fts_query, NormalizedSearchRefinements refinements,
    std::int64_t snapshot_id, bool want_frames, bool want_audio, OrderingSplit rule) {
  const std::uint32_t connections = read_pool.options().max_connections;
  // Every statement evaluates the expression again, and for a prefix the engine merges the lists
  // of all the prefix's words, whatever the rowid range, for the match and again for the ranking:
  // each part costs that merge in processor time and memory however few rows it reads. Such a
  // pass is therefore cut only once, at the start, into two halves of the id range read at once;
  // each statement still reads only about half of the matching rows.
  const bool halves = connections > 1 && fts_expression_has_prefix(fts_query);
  std::optional<SplitRule> split;
  if (connections > 1 && !halves) {
    split = SplitRule{rule.first_check,
                      read_pool.size() >= connections ? rule.worth_warm : rule.worth_cold,
                      std::max<std::size_t>(rule.rows_per_check, 1), snapshot_id};
  }
  auto part_query = [&](std::optional<std::int64_t> after_id,
                        std::optional<std::int64_t> through_id) {
    return ordering_query(fts_query, refinements, snapshot_id, want_frames, want_audio, after_id,
                          through_id, false);
  };
  std::vector<sql::Query> parts;
  // One part for each range (after, end], the first starting after `after`.
  auto push_parts = [&](std::optional<std::int64_t> after, const std::vector<std::int64_t>& ends) {
    for (const std::int64_t end : ends) {
      parts.push_back(part_query(after, end));
      after = end;
    }
  };
  std::vector<PassRows> passes;
  {  // the connection in hand goes back to the pool before the merge
    auto lease = co_await read_pool.acquire();
    if (!lease) co_return AppInfraError::Sql(std::move(lease).error());
    if (halves) {
      auto first_id = co_await lease->run(
          [](sql::Connection& c) { return c.fetch_one(sql::Query(kFirstDocumentSql)); });
      if (!first_id) co_return AppInfraError::Sql(std::move(first_id).error());
      auto first = first_id->get<std::optional<std::int64_t>>("first_id");
      if (!first) co_return AppInfraError::Sql(std::move(first).error());
      // With no document below the snapshot there is nothing to cut: one part reads it all.
      if (*first && **first < snapshot_id) {
        push_parts(std::nullopt, range_ends(**first, snapshot_id, 2));
      } else {
        push_parts(std::nullopt, {snapshot_id});
      }
    } else {
      auto first_query = ordering_query(fts_query, refinements, snapshot_id, want_frames,
                                        want_audio, std::nullopt, std::nullopt, split.has_value());
      auto first_job = [query = std::move(first_query), split](sql::Connection& c) {
        return read_pass(c, query, split);
      };
      auto first = co_await lease->run(std::move(first_job));
      if (!first) co_return AppInfraError::Sql(std::move(first).error());
      passes.push_back(std::move(*first));
      if (const auto read_through = passes.front().read_through) {
        push_parts(*read_through, range_ends(*read_through, snapshot_id, connections));
      }
    }
    if (!parts.empty()) {
      const std::size_t count = parts.size();
      PartJob<PassRows> part = [parts = std::move(parts)](sql::Connection& c, std::size_t i,
                                                          const std::atomic<bool>& stop) {
        return read_pass(c, parts[i], std::nullopt, &stop);
      };
      auto rest =
          co_await run_parts(read_pool, std::move(*lease), count, connections - 1, std::move(part));
      if (!rest) co_return AppInfraError::Sql(std::move(rest).error());
      for (auto& pass : *rest) passes.push_back(std::move(pass));
    }
  }

  KeywordOrder order;
  std::vector<const RowList*> frame_runs;
  std::vector<const RowList*> audio_runs;
  std::size_t frames = 0;
  std::size_t audio = 0;
  for (auto& pass : passes) {
    frame_runs.push_back(&pass.frames);
    audio_runs.push_back(&pass.audio);
    frames += pass.frames.rows.size();
    audio += pass.audio.rows.size();
  }
  order.frames.reserve(frames);
  merge_runs(frame_runs, [&order](const MatchRow& m) {
    order.frames.push_back({m.document_id, m.rank});
  });
  order.audio.reserve(audio);
  merge_runs(audio_runs, [&order](const MatchRow& m) {
    order.audio.push_back({m.document_id, m.rank, m.span_start_ms, m.span_end_ms, m.anchor_id});
  });
  co_return order;
}

}  // namespace zarvo::search
