// Lean audio grouping. Every hit of a group lies in one segment, so the group's largest
// redaction count is its segment's; all hits are keyword hits, so the best hit gives the snippet.
#include "app_infra/search/audio_row_grouping.h"

#include <algorithm>
#include <limits>

#include "app_infra/search/capture_times.h"
#include "app_infra/search/grouping.h"

namespace zarvo::search {

// Hits are grouped into contiguous runs within each segment, each group is given its best hit,
// covering span and absolute times, and the groups are ordered best first.
AppResult<AudioRowGroups> AudioRowGroups::build(
    const std::vector<RankedAudioDocument>& rows,
    const std::unordered_map<std::int64_t, SegmentWithRedactions>& segments) {
  std::vector<const RankedAudioDocument*> sorted;
  sorted.reserve(rows.size());
  for (const auto& row : rows) {
    // Rows whose segment is absent from the map are dropped. They form no group and do not count
    // toward any hit_count.
    if (segments.contains(row.segment_id)) sorted.push_back(&row);
  }
  // Sorting by segment and then by span puts each group's hits next to each other. The stable sort
  // keeps input order for hits that are equal on every key.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    if (a->segment_id != b->segment_id) return a->segment_id < b->segment_id;
    if (a->span_start_ms != b->span_start_ms) return a->span_start_ms < b->span_start_ms;
    if (a->span_end_ms != b->span_end_ms) return a->span_end_ms < b->span_end_ms;
    return rank_total_less(a->rank, b->rank);
  });

  // Each segment's start is parsed once, when its first group opens, so that a bad time fails in
  // group opening order.
  std::unordered_map<std::int64_t, AppResult<Timestamp>> starts;
  std::vector<Group> groups;
  std::size_t begin = 0;
  while (begin < sorted.size()) {
    std::size_t end = begin + 1;
    // A run continues while the next hit is in the same segment and joins_audio_group accepts the
    // previous hit's end and the next hit's start. The test uses the previous hit's end, not the
    // run's largest end so far: after [0, 5000] and [1000, 2000], a hit at 6000 is tested against
    // 2000.
    while (end < sorted.size()) {
      const auto* last = sorted[end - 1];
      if (sorted[end]->segment_id != last->segment_id ||
          !joins_audio_group(last->span_end_ms, sorted[end]->span_start_ms)) {
        break;
      }
      ++end;
    }
    // The best hit: smallest rank, then the smaller span start, then the earlier in sort order.
    const RankedAudioDocument* best = sorted[begin];
    std::int64_t span_start = best->span_start_ms;
    std::int64_t span_end = best->span_end_ms;
    for (std::size_t i = begin; i < end; ++i) {
      const auto* hit = sorted[i];
      // A hit replaces the best one only when it ranks strictly better, or ranks equal with a
      // strictly smaller start. On a full tie the earlier hit in sort order stays.
      if (rank_total_less(hit->rank, best->rank) ||
          (rank_total_equal(hit->rank, best->rank) && hit->span_start_ms < best->span_start_ms)) {
        best = hit;
      }
      // The group's span covers every hit it holds. Hits [1200, 3400] and [3000, 5100] give
      // 1200-5100.
      span_start = std::min(span_start, hit->span_start_ms);
      span_end = std::max(span_end, hit->span_end_ms);
    }
    // The at() call cannot miss, because every sorted row passed the contains check above.
    const SegmentWithRedactions& segment = segments.at(best->segment_id);
    // The parse result is cached, failure included, so each segment's started_at is parsed once,
    // when its first group opens.
    auto start = starts.find(best->segment_id);
    if (start == starts.end()) {
      start = starts.emplace(best->segment_id, parse_search_timestamp(segment.segment.started_at))
                  .first;
    }
    if (!start->second) return start->second.error();
    // The absolute times are the segment's start plus the span offsets. A start of 10:00:00 with
    // span 1200-5100 gives 10:00:01.200 to 10:00:05.100.
    auto started_at = timestamp_plus_ms(*start->second, static_cast<std::uint64_t>(span_start));
    if (!started_at) return started_at.error();
    auto ended_at = timestamp_plus_ms(*start->second, static_cast<std::uint64_t>(span_end));
    if (!ended_at) return ended_at.error();
    groups.push_back(Group{best->segment_id, &segment, std::move(*started_at), std::move(*ended_at),
                           best->rank, span_start, span_end,
                           static_cast<std::uint32_t>(std::min<std::size_t>(
                               end - begin, std::numeric_limits<std::uint32_t>::max())),
                           best->document_id});
    begin = end;
  }
  // Indices are sorted rather than the groups themselves, which hold three texts each.
  std::vector<std::size_t> order(groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Groups are ordered by best rank first, then by the later start first, then by id.
  std::stable_sort(order.begin(), order.end(), [&groups](std::size_t x, std::size_t y) {
    const Group& a = groups[x];
    const Group& b = groups[y];
    if (!rank_total_equal(a.rank, b.rank)) return rank_total_less(a.rank, b.rank);
    if (a.started_at != b.started_at) return a.started_at > b.started_at;
    // The ids compare as text, so "audio:10:…" sorts before "audio:9:…".
    return a.id() < b.id();
  });
  AudioRowGroups out;
  out.groups_.reserve(groups.size());
  for (const std::size_t i : order) out.groups_.push_back(std::move(groups[i]));
  return out;
}

// The id has the form "audio:<segment>:<start>-<end>", for example "audio:42:1200-5100". Two
// groups of one segment can share an id only if their spans match.
std::string AudioRowGroups::Group::id() const {
  return "audio:" + std::to_string(segment_id) + ":" + std::to_string(span_start_ms) + "-" +
         std::to_string(span_end_ms);
}

std::vector<std::pair<AudioSearchResult, std::int64_t>> AudioRowGroups::page(
    std::uint64_t offset, std::uint32_t count) const {
  std::vector<std::pair<AudioSearchResult, std::int64_t>> page;
  // Writing the test as i - offset < count avoids overflow in offset + count. An offset at or past
  // the end, or a count of 0, gives an empty page.
  for (std::uint64_t i = offset; i < groups_.size() && i - offset < count; ++i) {
    const Group& g = groups_[i];
    AudioSearchResult r;
    r.id = g.id();
    r.segment = g.segment->segment;
    r.started_at = g.started_at;
    r.ended_at = g.ended_at;
    r.rank = g.rank;
    r.span_start_ms = g.span_start_ms;
    r.span_end_ms = g.span_end_ms;
    r.hit_count = g.hit_count;
    r.secret_redaction_count = g.segment->redactions;
    r.source_kind = g.segment->segment.source_kind;
    // The flag is derived from the segment's redaction count, so it is true exactly when that
    // count is non-zero.
    r.has_secret_redactions = g.segment->redactions != 0;
    r.semantic_only = false;
    page.emplace_back(std::move(r), g.snippet_document_id);
  }
  return page;
}

}  // namespace zarvo::search
