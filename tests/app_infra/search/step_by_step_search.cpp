// The literal search road, kept as the reference for the production search.
#include "step_by_step_search.h"

#include <algorithm>
#include <limits>

#include "app_infra/search/alignment.h"
#include "app_infra/search/grouping.h"
#include "app_infra/search/query.h"
#include "app_infra/search/retrieval.h"
#include "app_infra/semantic_search/rank_fusion.h"
#include "app_infra/semantic_search/vector_probe.h"
#include "text/utf8_decode.h"

namespace zarvo::search::testing {

namespace asio = boost::asio;

namespace {

// Adds two values but stops at the largest uint64 instead of wrapping. With a caller-supplied
// offset near the maximum, offset + page + 1 stays at the maximum rather than wrapping round to a
// small number.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Caps the value at INT64_MAX, so a huge unsigned limit or offset still turns into a non-negative
// signed bind value.
std::int64_t bound(std::uint64_t v) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(
      v, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

}  // namespace

asio::awaitable<AppResult<SearchCaptureResponse>> step_by_step_search(sql::Pool pool,
                                                                      SearchCaptureRequest request,
                                                                      SearchOptions options) {
  ParsedQuery parsed = parse_search_query(request.query, options.clock);
  // Field operators written in the query text are merged into the request's refinements before
  // normalization, so both sources are checked together.
  SearchCaptureRefinements merged = merge_parsed_field_operators(request.refinements, parsed);
  std::string normalized_query = normalize_query(parsed.residual_text);
  auto normalized = normalize_search_refinements(merged);
  // If normalization fails, the response lists the parse errors first, then the normalization
  // errors, and reports no applied refinements.
  if (!normalized) {
    auto errors = parsed.errors;
    for (auto& e : normalized.error()) errors.push_back(e);
    co_return empty_search_response(normalized_query, {}, parsed.residual_text, errors);
  }
  if (!parsed.errors.empty()) {
    co_return empty_search_response(normalized_query, normalized->applied, parsed.residual_text,
                                    parsed.errors);
  }
  // A keyword search needs at least two scalar values in the normalized query and a non-empty FTS
  // query. A one-character query such as "a" can only be answered from the vector. An empty vector
  // counts as no vector.
  const bool text = text::count_scalar_values(normalized_query) >= 2 && !parsed.fts_query.empty();
  std::optional<std::vector<float>> vec;
  if (request.query_vector && !request.query_vector->empty()) vec = request.query_vector;
  if (!text && !vec) {
    co_return empty_search_response(normalized_query, normalized->applied, parsed.residual_text,
                                    {});
  }
  const std::uint32_t fpage = clamp_limit(request.frame_limit);
  const std::uint32_t apage = clamp_limit(request.audio_limit);
  const std::uint64_t foff = request.frame_offset.value_or(0);
  const std::uint64_t aoff = request.audio_offset.value_or(0);
  std::int64_t snapshot = 0;
  // A caller's snapshot id below zero is raised to 0. Without one, the snapshot is the highest
  // document id, or 0 on an empty table. Every fetch below is bounded by this snapshot, so later
  // pages see the same set of documents.
  if (request.snapshot_document_id) {
    snapshot = std::max<std::int64_t>(0, *request.snapshot_document_id);
  } else {
    auto row = co_await pool.fetch_one(
        sql::Query("SELECT COALESCE(MAX(id), 0) AS snapshot_document_id FROM search_documents"));
    if (!row) co_return AppInfraError::Sql(row.error());
    snapshot = *row->get<std::int64_t>("snapshot_document_id");
  }

  std::vector<FrameSearchResult> frame_groups;
  // Frames are skipped when their page size is 0, or when an audio-only refinement (source kinds
  // or speaker) is set.
  if (fpage != 0 && normalized->source_kinds.empty() && !normalized->speaker) {
    std::vector<FrameHit> semantic;
    if (vec) {
      auto s = co_await fetch_semantic_frame_hits(pool, *vec, snapshot, *normalized);
      // A failed semantic fetch is dropped, and the search goes on with keyword hits only.
      if (s) semantic = *s;
    }
    if (!text) {
      frame_groups = group_frame_hits(rrf_fuse_frame_hits({}, semantic, vec.has_value()));
    } else {
      std::vector<FrameHit> keyword;
      std::uint64_t offset = 0;
      // This is the number of groups that must have keyword hits. The one extra group past the
      // page shows whether frames_has_more is true. For example, offset 20 and page 10 give 31.
      const std::uint64_t needed = sat_add(sat_add(foff, fpage), 1);
      const auto& b = options.batches;
      // The first batch is at least first_frame_floor. Beyond that it grows with needed, but
      // needed is capped at 100 groups.
      std::uint64_t limit = std::max(
          b.first_frame_floor, b.first_frame_per_group * std::min<std::uint64_t>(needed, 100));
      for (;;) {
        auto batch = co_await fetch_frame_hits(pool, parsed.fts_query, *normalized, snapshot,
                                               bound(limit), bound(offset));
        if (!batch) co_return batch.error();
        keyword.insert(keyword.end(), batch->begin(), batch->end());
        auto groups = group_frame_hits(rrf_fuse_frame_hits(keyword, semantic, vec.has_value()));
        const auto with_keyword = static_cast<std::uint64_t>(std::count_if(
            groups.begin(), groups.end(), [](const auto& g) { return !g.semantic_only; }));
        // Semantic-only groups are not counted. A batch shorter than its limit means the index has
        // no more rows, so the loop ends.
        if (with_keyword >= needed || batch->size() < limit) {
          frame_groups = std::move(groups);
          break;
        }
        offset = sat_add(offset, batch->size());
        // Batches after the first all use the next_frame size.
        limit = b.next_frame;
      }
    }
  }

  std::vector<AudioSearchResult> audio_groups;
  // Audio is skipped when its page size is 0, or when a screen-only refinement (apps, window title
  // or screen) is set.
  if (apage != 0 && normalized->apps.empty() && !normalized->window_title && !normalized->screen) {
    std::vector<AudioHit> semantic;
    if (vec) {
      auto s = co_await fetch_semantic_audio_hits(pool, *vec, snapshot, *normalized);
      if (s) semantic = *s;
    }
    std::vector<AudioHit> keyword;
    if (text) {
      std::uint64_t offset = 0;
      for (;;) {
        auto batch = co_await fetch_audio_hits(pool, parsed.fts_query, *normalized, snapshot,
                                               bound(options.batches.audio), bound(offset));
        if (!batch) co_return batch.error();
        keyword.insert(keyword.end(), batch->begin(), batch->end());
        // Audio keyword hits are read until a short batch, so every hit is gathered before fusion
        // and grouping.
        if (batch->size() < options.batches.audio) break;
        offset = sat_add(offset, batch->size());
      }
    }
    auto grouped = group_audio_hits(rrf_fuse_audio_hits(keyword, semantic, vec.has_value()));
    if (!grouped) co_return grouped.error();
    audio_groups = std::move(*grouped);
  }

  SearchCaptureResponse response;
  response.refinements = normalized->applied;
  response.normalized_query = normalized_query;
  response.query = parsed.residual_text;
  response.snapshot_document_id = snapshot;
  // Copies only the requested page of groups. Both bounds use saturating addition, so the page end
  // cannot wrap.
  for (std::uint64_t i = foff; i < frame_groups.size() && i < sat_add(foff, fpage); ++i) {
    response.frames.push_back(frame_groups[i]);
  }
  for (std::uint64_t i = aoff; i < audio_groups.size() && i < sat_add(aoff, apage); ++i) {
    response.audio.push_back(audio_groups[i]);
  }
  // Alignment runs only on the page's audio groups. If it fails, the whole response fails.
  auto aligned = co_await align_audio_results(pool, response.audio);
  if (!aligned) co_return aligned.error();
  // There is more only when a group exists past the end of the page.
  response.frames_has_more = frame_groups.size() > sat_add(foff, fpage);
  response.audio_has_more = audio_groups.size() > sat_add(aoff, apage);
  co_return response;
}

}  // namespace zarvo::search::testing
