// The road of one search: parse, merge, normalize, gate, snapshot, the screen and audio lists,
// the pages, alignment and the has-more flags. No statement runs before the snapshot step.
//
// Without a query vector (the only case the broker produces) the keyword lists are read once:
// the screen list takes the same batches as the step-by-step road but groups hits as they come,
// and the audio list steps one statement through all its hits. Snippets are made only for the
// hits that give a page result its snippet. With a query vector, fusion re-ranks all hits, so
// every screen pass fuses and groups all hits again.
#include <algorithm>
#include <limits>

#include "app_infra/search/alignment.h"
#include "app_infra/search/audio_row_grouping.h"
#include "app_infra/search/grouping.h"
#include "app_infra/search/keyword_stream.h"
#include "app_infra/search/query.h"
#include "app_infra/search/retrieval.h"
#include "app_infra/search/search_store.h"
#include "app_infra/semantic_search/rank_fusion.h"
#include "app_infra/semantic_search/vector_probe.h"
#include "capture_runtime/debug_log.h"
#include "text/utf8_decode.h"

namespace zarvo::search {

namespace asio = boost::asio;

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Caps at kMax instead of wrapping, so offset + page + 1 stays at least as large as each part.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kMaxU64 - b ? kMaxU64 : a + b;
}

// Statement bindings are signed 64-bit; any larger value is bound as the signed maximum.
std::int64_t as_bound(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(value);
}

// What the lists of one search read.
struct ListPlan {
  // The plan holds its pool, text and filters by value and is passed by value into each list
  // coroutine, so it owns all it reads across suspensions.
  sql::Pool pool;
  std::string fts_query;
  NormalizedSearchRefinements refinements;
  std::int64_t snapshot_id = 0;
  std::optional<std::vector<float>> query_vector;
  // When false no keyword statement runs, and only the vector probe supplies hits.
  bool text_search = false;
  SearchBatchSizes batches;
};

// A failed semantic probe is only logged; the caller goes on with an empty semantic list.
void note_degraded_probe(std::string_view kind, const AppInfraError& error) {
  capture_runtime::write_debug_log_fmt(
      "[app-infra][search] semantic {} search degraded to keyword-only (semantic fetch failed: "
      "{})",
      kind, error.message());
}

// With the default sizes 250 and 50 the shared hit_fetch_limit is used; otherwise the same formula
// runs with the configured numbers, e.g. floor 100 and 10 per group at offset 0, page 5 give
// max(100, 10 × 6) = 100.
std::uint64_t first_frame_batch_limit(const SearchBatchSizes& b, std::uint64_t offset,
                                      std::uint32_t page_size) {
  if (b.first_frame_floor == 250 && b.first_frame_per_group == 50) {
    return hit_fetch_limit(offset, page_size);
  }
  const std::uint64_t needed =
      std::min<std::uint64_t>(saturating_add(saturating_add(offset, page_size), 1), 100);
  return std::max(b.first_frame_floor, b.first_frame_per_group * needed);
}

// Screen results with the document id each one's snippet comes from.
using FrameGroups = std::vector<std::pair<FrameSearchResult, std::int64_t>>;
using AudioGroups = std::vector<std::pair<AudioSearchResult, std::int64_t>>;

asio::awaitable<AppResult<FrameGroups>> frame_groups_with_vector(ListPlan plan,
                                                                 std::uint64_t offset,
                                                                 std::uint32_t page_size) {
  std::vector<FrameHit> semantic;
  // The probe runs once; keyword hits are then fetched in batches and fused with it again after
  // every batch.
  auto probe = co_await fetch_semantic_frame_hits(plan.pool, *plan.query_vector, plan.snapshot_id,
                                                  plan.refinements);
  if (probe) {
    semantic = std::move(*probe);
  } else {
    note_degraded_probe("frame", probe.error());
  }
  std::vector<FrameHit> keyword;
  // Captures both lists by reference, so each call fuses all keyword hits gathered so far and
  // regroups from scratch.
  auto group_all = [&] {
    FrameGrouper grouper;
    for (auto& hit : rrf_fuse_frame_hits(keyword, semantic, true)) grouper.add(std::move(hit));
    return grouper;
  };
  // With no text search the keyword list is empty and the groups come from the semantic hits
  // alone.
  if (!plan.text_search) co_return group_all().results_with_snippet_sources();

  // One group beyond the page end is sought so the has-more test in search_capture can see it.
  const std::uint64_t needed = saturating_add(saturating_add(offset, page_size), 1);
  std::uint64_t batch_offset = 0;
  std::uint64_t limit = first_frame_batch_limit(plan.batches, offset, page_size);
  for (;;) {
    auto batch =
        co_await fetch_frame_hits(plan.pool, plan.fts_query, plan.refinements, plan.snapshot_id,
                                  as_bound(limit), as_bound(batch_offset));
    if (!batch) co_return batch.error();
    const std::uint64_t rows = batch->size();
    for (auto& hit : *batch) keyword.push_back(std::move(hit));
    FrameGrouper grouper = group_all();
    // A batch shorter than its limit means the statement has no more rows, so further batches
    // would be empty.
    if (grouper.keyword_group_count() >= needed || rows < limit) {
      co_return grouper.results_with_snippet_sources();
    }
    // The next batch starts after the rows actually returned.
    batch_offset = saturating_add(batch_offset, rows);
    // Only the first batch uses the page-dependent size; later ones use next_frame.
    limit = plan.batches.next_frame;
  }
}

// The screen list without a query vector. The candidates are the keyword order's screen
// documents; a batch of L rows is the next L candidates whose frame exists, which is what the full
// statement's LIMIT and OFFSET over its join give.
asio::awaitable<AppResult<FrameGroups>> frame_groups_keyword_only(
    ListPlan plan, std::vector<RankedDocument> candidates, std::uint64_t offset,
    std::uint32_t page_size) {
  // The grouper lives across batches, since grouping resumes where it stopped.
  FrameGrouper grouper;
  const std::uint64_t needed = saturating_add(saturating_add(offset, page_size), 1);
  std::uint64_t limit = first_frame_batch_limit(plan.batches, offset, page_size);
  std::size_t next = 0;
  for (;;) {
    std::uint64_t rows = 0;
    // Candidates whose frame is gone return no row, so chunks are taken until `limit` rows arrive
    // or candidates run out; e.g. limit 250 and a first chunk giving 240 rows leads to a second
    // chunk of 10 candidates.
    while (rows < limit && next < candidates.size()) {
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(limit - rows, candidates.size() - next));
      std::vector<RankedDocument> chunk(
          candidates.begin() + static_cast<std::ptrdiff_t>(next),
          candidates.begin() + static_cast<std::ptrdiff_t>(next + take));
      next += take;
      auto hits = co_await fetch_frame_hit_rows(plan.pool, std::move(chunk));
      if (!hits) co_return hits.error();
      rows += hits->size();
      // Later hits never change the groups of earlier ones, so grouping goes on where it stopped.
      for (auto& hit : *hits) grouper.add(std::move(hit));
    }
    // Fewer than `limit` rows means every candidate has been read.
    if (grouper.keyword_group_count() >= needed || rows < limit) {
      co_return grouper.results_with_snippet_sources();
    }
    limit = plan.batches.next_frame;
  }
}

// The audio list with a query vector: fusion re-ranks every hit.
asio::awaitable<AppResult<AudioGroups>> audio_groups_with_vector(ListPlan plan) {
  std::vector<AudioHit> semantic;
  const bool has_vector = true;
  {
    auto probe = co_await fetch_semantic_audio_hits(plan.pool, *plan.query_vector, plan.snapshot_id,
                                                    plan.refinements);
    if (probe) {
      semantic = std::move(*probe);
    } else {
      note_degraded_probe("audio", probe.error());
    }
  }
  std::vector<AudioHit> keyword;
  // Keyword audio hits are read in full, batch after batch, because fusion needs every hit before
  // grouping.
  if (plan.text_search) {
    std::uint64_t batch_offset = 0;
    for (;;) {
      auto batch =
          co_await fetch_audio_hits(plan.pool, plan.fts_query, plan.refinements, plan.snapshot_id,
                                    as_bound(plan.batches.audio), as_bound(batch_offset));
      if (!batch) co_return batch.error();
      const std::uint64_t rows = batch->size();
      for (auto& hit : *batch) keyword.push_back(std::move(hit));
      // A short batch means the statement is exhausted.
      if (rows < plan.batches.audio) break;
      batch_offset = saturating_add(batch_offset, rows);
    }
  }
  co_return group_audio_hits_with_snippet_sources(
      rrf_fuse_audio_hits(keyword, semantic, has_vector));
}

// Moves the page's elements out of `all`, which is left with moved-from entries; an offset at or
// past the end gives an empty page, and the end saturates.
template <class Result>
std::vector<std::pair<Result, std::int64_t>> cut_page(
    std::vector<std::pair<Result, std::int64_t>>& all, std::uint64_t offset,
    std::uint32_t page_size) {
  std::vector<std::pair<Result, std::int64_t>> page;
  if (offset >= all.size()) return page;
  const std::uint64_t end = std::min<std::uint64_t>(all.size(), saturating_add(offset, page_size));
  for (std::uint64_t i = offset; i < end; ++i) page.push_back(std::move(all[i]));
  return page;
}

// Fills in the snippets of a keyword-only search, which were left empty, with one statement for
// both pages.
asio::awaitable<AppResult<void>> fill_snippets(const ListPlan& plan, FrameGroups& frames,
                                               AudioGroups& audio) {
  // Frame sources first, then audio sources, so one statement serves both pages.
  std::vector<std::int64_t> ids;
  for (const auto& [result, source] : frames) ids.push_back(source);
  for (const auto& [result, source] : audio) ids.push_back(source);
  auto snippets = co_await fetch_snippets(plan.pool, plan.fts_query, std::move(ids));
  if (!snippets) co_return snippets.error();
  auto fill = [&snippets](auto& page) {
    for (auto& [result, source] : page) {
      auto found = snippets->find(source);
      // A result whose source id got no snippet keeps its empty snippet.
      if (found != snippets->end()) result.snippet = found->second;
    }
  };
  fill(frames);
  fill(audio);
  co_return AppResult<void>{};
}

// Drops the snippet-source ids once snippets are filled.
template <class Result>
std::vector<Result> without_sources(std::vector<std::pair<Result, std::int64_t>> page) {
  std::vector<Result> out;
  out.reserve(page.size());
  for (auto& [result, source] : page) out.push_back(std::move(result));
  return out;
}

}  // namespace

// Only the four given fields are set; hits and the snapshot id keep their defaults.
SearchCaptureResponse empty_search_response(std::string normalized_query,
                                            SearchCaptureRefinements refinements,
                                            std::string residual_text,
                                            std::vector<SearchParseError> errors) {
  SearchCaptureResponse response;
  response.refinements = std::move(refinements);
  response.normalized_query = std::move(normalized_query);
  response.query = std::move(residual_text);
  response.errors = std::move(errors);
  return response;
}

asio::awaitable<AppResult<SearchCaptureResponse>> SearchStore::search_capture(
    SearchCaptureRequest request) const {
  // The options live in this frame while the awaited call runs.
  SearchOptions options;  // a named local, never a temporary inside the co_await expression
  co_return co_await search_capture(std::move(request), std::move(options));
}

asio::awaitable<AppResult<SearchCaptureResponse>> SearchStore::search_capture(
    SearchCaptureRequest request, SearchOptions options) const {
  // Copied so the pool outlives the store's members across each suspension.
  const sql::Pool pool = pools_.read_pool;  // held by value across every suspension below

  // The parsed field operators are merged into the request's refinements before normalization, so
  // both sources are checked together.
  ParsedQuery parsed = parse_search_query(request.query, options.clock);
  SearchCaptureRefinements merged = merge_parsed_field_operators(request.refinements, parsed);
  std::string normalized_query = normalize_query(parsed.residual_text);
  auto normalized = normalize_search_refinements(merged);
  // Parse errors come first, then normalization errors, and the response shows no refinements
  // since none were accepted.
  if (!normalized) {
    auto errors = std::move(parsed.errors);
    for (auto& e : normalized.error()) errors.push_back(std::move(e));
    co_return empty_search_response(std::move(normalized_query), SearchCaptureRefinements{},
                                    std::move(parsed.residual_text), std::move(errors));
  }
  // The filters were valid but the query text was not, so the cleaned filters are echoed with the
  // parse errors and nothing is searched.
  if (!parsed.errors.empty()) {
    co_return empty_search_response(std::move(normalized_query), normalized->applied,
                                    std::move(parsed.residual_text), std::move(parsed.errors));
  }

  // A query of fewer than two scalar values, e.g. one letter, does no keyword search.
  const bool text_search =
      text::count_scalar_values(normalized_query) >= 2 && !parsed.fts_query.empty();
  std::optional<std::vector<float>> query_vector;
  // An empty vector counts as no vector.
  if (request.query_vector && !request.query_vector->empty()) query_vector = request.query_vector;
  // With nothing to search the response is empty and no statement, not even the snapshot one,
  // runs.
  if (!text_search && !query_vector) {
    co_return empty_search_response(std::move(normalized_query), normalized->applied,
                                    std::move(parsed.residual_text), {});
  }

  const std::uint32_t frame_page = clamp_limit(request.frame_limit);
  const std::uint32_t audio_page = clamp_limit(request.audio_limit);
  const std::uint64_t frame_offset = request.frame_offset.value_or(0);
  const std::uint64_t audio_offset = request.audio_offset.value_or(0);

  std::int64_t snapshot_id = 0;
  // A caller-given snapshot is used as is, with negatives raised to 0; otherwise the largest
  // document id is taken, 0 for an empty table. It is returned in the response so later pages can
  // read the same documents.
  if (request.snapshot_document_id) {
    snapshot_id = std::max<std::int64_t>(*request.snapshot_document_id, 0);
  } else {
    auto row = co_await pool.fetch_one(
        sql::Query("SELECT COALESCE(MAX(id), 0) AS snapshot_document_id FROM search_documents"));
    if (!row) co_return AppInfraError::Sql(std::move(row).error());
    auto value = row->get<std::int64_t>("snapshot_document_id");
    if (!value) co_return AppInfraError::Sql(std::move(value).error());
    snapshot_id = *value;
  }
  // Page ends for the has-more tests: a list has more when it holds more groups than this.
  const std::uint64_t frame_end = saturating_add(frame_offset, frame_page);
  const std::uint64_t audio_end = saturating_add(audio_offset, audio_page);

  ListPlan plan{pool,         parsed.fts_query, *normalized,    snapshot_id,
                query_vector, text_search,      options.batches};
  // Without a query vector the lighter keyword-only path is taken.
  const bool keyword_only = !query_vector;

  // Source-kind and speaker filters apply only to audio, so they turn the screen list off; app,
  // window-title and screen filters likewise turn the audio list off. A page size of 0 turns its
  // list off too.
  const bool frames_on =
      frame_page != 0 && normalized->source_kinds.empty() && !normalized->speaker;
  const bool audio_on = audio_page != 0 && normalized->apps.empty() && !normalized->window_title &&
                        !normalized->screen;

  SearchCaptureResponse response;
  std::vector<std::pair<FrameSearchResult, std::int64_t>> frame_page_groups;
  std::vector<std::pair<AudioSearchResult, std::int64_t>> audio_page_groups;
  if (keyword_only) {
    // One pass over the full-text index orders both lists.
    KeywordOrder order;
    // The keyword order is fetched only when at least one list is on.
    if (frames_on || audio_on) {
      auto fetched =
          co_await fetch_keyword_order(pool, plan.fts_query, plan.refinements, snapshot_id,
                                       frames_on, audio_on, options.ordering_split);
      if (!fetched) co_return fetched.error();
      order = std::move(*fetched);
    }
    if (frames_on) {
      auto groups = co_await frame_groups_keyword_only(plan, std::move(order.frames), frame_offset,
                                                       frame_page);
      if (!groups) co_return groups.error();
      // The list is built to at least one group past the page end when such a group exists, so
      // size > end means another page.
      response.frames_has_more = groups->size() > frame_end;
      frame_page_groups = cut_page(*groups, frame_offset, frame_page);
    }
    if (audio_on) {
      // Segments are fetched for every audio row of the order before grouping.
      std::vector<std::int64_t> segment_ids;
      segment_ids.reserve(order.audio.size());
      for (const auto& row : order.audio) segment_ids.push_back(row.segment_id);
      auto segments = co_await fetch_segments_with_redactions(pool, std::move(segment_ids));
      if (!segments) co_return segments.error();
      auto groups = AudioRowGroups::build(order.audio, *segments);
      if (!groups) co_return groups.error();
      response.audio_has_more = groups->size() > audio_end;
      audio_page_groups = groups->page(audio_offset, audio_page);
    }
  } else {
    if (frames_on) {
      // With a vector each list fuses and groups all its hits before the page is cut.
      auto groups = co_await frame_groups_with_vector(plan, frame_offset, frame_page);
      if (!groups) co_return groups.error();
      response.frames_has_more = groups->size() > frame_end;
      frame_page_groups = cut_page(*groups, frame_offset, frame_page);
    }
    if (audio_on) {
      auto groups = co_await audio_groups_with_vector(plan);
      if (!groups) co_return groups.error();
      response.audio_has_more = groups->size() > audio_end;
      audio_page_groups = cut_page(*groups, audio_offset, audio_page);
    }
  }

  // Results from the full statements or the vector probe already carry their snippets.
  if (keyword_only) {
    // Snippets are fetched only for results on the two pages, after cutting.
    auto filled = co_await fill_snippets(plan, frame_page_groups, audio_page_groups);
    if (!filled) co_return filled.error();
  }
  auto frames = without_sources(std::move(frame_page_groups));
  auto audio = without_sources(std::move(audio_page_groups));
  // Alignment runs on the page's audio results only.
  auto aligned = co_await align_audio_results(pool, audio);
  if (!aligned) co_return aligned.error();

  response.refinements = normalized->applied;
  response.normalized_query = std::move(normalized_query);
  response.frames = std::move(frames);
  response.audio = std::move(audio);
  response.query = std::move(parsed.residual_text);
  // Reported so the caller can pass it back for later pages of the same search.
  response.snapshot_document_id = snapshot_id;
  co_return response;
}

}  // namespace zarvo::search
