// Frame and audio grouping, the result of one group, and the ranking orders.
#include "app_infra/search/grouping.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <string>

#include "app_infra/search/capture_times.h"

namespace zarvo::search {

namespace {

// The widest gap between one hit's end and the next hit's start that still joins them in one audio
// group, checked by joins_audio_group.
constexpr std::uint64_t kAudioGapMs = 2000;

// Seeds that keep the two kinds of group keys apart.
constexpr std::uint64_t kFrameKeySeed = 0x6672616d65ULL;
// Each seed is combined with the session hash first, so frame keys and proof keys come from
// different starting values.
constexpr std::uint64_t kProofKeySeed = 0x70726f6f66ULL;

// Mixed keys can collide. They only pick candidate groups in FrameGrouper::add, and accepts()
// makes the actual decision.
std::uint64_t combine_key(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Maps a double to an integer whose signed order matches rank_total_less. For example, -0.0 maps
// to -1 and +0.0 maps to 0, so -0.0 sorts first.
std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  // Negative values order backwards by their bits: flip all but the sign bit.
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// All four parts are required. A frame without them only groups with hits of the same frame id, as
// accepts() shows.
bool has_complete_equivalence(const Frame& frame) {
  const auto& e = frame.equivalence;
  return e.status == FrameEquivalenceStatus::Ready && e.hint && e.proof && e.version;
}

std::uint32_t max_redactions(std::uint32_t a, std::uint32_t b) { return std::max(a, b); }

// Takes the first keyword (non-semantic) hit in rank order, or the best-ranked hit when all are
// semantic. Callers pass non-empty groups.
template <class Hit>
const Hit& snippet_hit(const std::vector<Hit>& sorted) {
  for (const auto& hit : sorted) {
    if (!hit.semantic) return hit;
  }
  return sorted.front();
}

template <class Hit>
bool all_semantic(const std::vector<Hit>& hits) {
  return std::all_of(hits.begin(), hits.end(), [](const Hit& h) { return h.semantic; });
}

std::pair<FrameSearchResult, std::int64_t> frame_result(const std::string& key,
                                                        std::vector<FrameHit> hits) {
  // Lower ranks come first. Ties put the later capture first, comparing the capture-time texts,
  // and the stable sort keeps insertion order after that.
  std::stable_sort(hits.begin(), hits.end(), [](const FrameHit& a, const FrameHit& b) {
    if (!rank_total_equal(a.rank, b.rank)) return rank_total_less(a.rank, b.rank);
    return a.frame.captured_at > b.frame.captured_at;
  });
  // The representative is the latest-captured hit and supplies the frame and app fields. The rank
  // still comes from the best-ranked hit at the front.
  const FrameHit* representative = &hits.front();
  std::string started_at = hits.front().frame.captured_at;
  std::uint32_t redactions = 0;
  for (const auto& hit : hits) {
    // ">=": among hits sharing the latest capture time, the last in sorted order wins.
    if (hit.frame.captured_at >= representative->frame.captured_at) representative = &hit;
    // The group starts at the smallest capture-time text among its hits and ends at the
    // representative's time.
    started_at = std::min(started_at, hit.frame.captured_at);
    redactions = max_redactions(redactions, hit.secret_redaction_count);
  }
  FrameSearchResult r;
  r.id = key;
  r.frame = representative->frame;
  r.started_at = std::move(started_at);
  r.ended_at = representative->frame.captured_at;
  const FrameHit& snippet_source = snippet_hit(hits);
  r.snippet = snippet_source.snippet;
  r.app_bundle_id = representative->app_bundle_id;
  r.app_name = representative->app_name;
  r.window_title = representative->window_title;
  if (representative->frame.metadata) r.url = representative->frame.metadata->browser_url;
  r.text_source_kind = representative->text_source_kind;
  r.rank = hits.front().rank;
  r.frame_id = representative->frame.id;
  // The count saturates at the uint32 maximum instead of wrapping.
  r.hit_count = static_cast<std::uint32_t>(
      std::min<std::size_t>(hits.size(), std::numeric_limits<std::uint32_t>::max()));
  r.secret_redaction_count = redactions;
  r.has_secret_redactions = redactions != 0;
  r.semantic_only = all_semantic(hits);
  // Paired with the document id of the snippet's hit, which is how results_with_snippet_sources
  // reports where each snippet comes from.
  return {std::move(r), snippet_source.document_id};
}

AppResult<std::pair<AudioSearchResult, std::int64_t>> audio_result(std::vector<AudioHit> hits) {
  // The best rank comes first, and ties go to the earlier span start.
  std::stable_sort(hits.begin(), hits.end(), [](const AudioHit& a, const AudioHit& b) {
    if (!rank_total_equal(a.rank, b.rank)) return rank_total_less(a.rank, b.rank);
    return a.span_start_ms < b.span_start_ms;
  });
  const AudioHit& best = hits.front();
  // The group span is the union of its hits. For example, hits 1000-3000 and 4500-6000 in segment
  // 7 give the id "audio:7:1000-6000".
  std::int64_t span_start = best.span_start_ms;
  std::int64_t span_end = best.span_end_ms;
  std::uint32_t redactions = 0;
  for (const auto& hit : hits) {
    span_start = std::min(span_start, hit.span_start_ms);
    span_end = std::max(span_end, hit.span_end_ms);
    redactions = max_redactions(redactions, hit.secret_redaction_count);
  }
  // Spans are never negative, so they convert to unsigned offsets unchanged.
  auto started_at =
      timestamp_plus_ms(best.segment.started_at, static_cast<std::uint64_t>(span_start));
  if (!started_at) return started_at.error();
  auto ended_at = timestamp_plus_ms(best.segment.started_at, static_cast<std::uint64_t>(span_end));
  if (!ended_at) return ended_at.error();
  AudioSearchResult r;
  r.id = "audio:" + std::to_string(best.segment.id) + ":" + std::to_string(span_start) + "-" +
         std::to_string(span_end);
  r.segment = best.segment;
  r.started_at = std::move(*started_at);
  r.ended_at = std::move(*ended_at);
  const AudioHit& snippet_source = snippet_hit(hits);
  r.snippet = snippet_source.snippet;
  r.rank = best.rank;
  r.span_start_ms = span_start;
  r.span_end_ms = span_end;
  r.hit_count = static_cast<std::uint32_t>(
      std::min<std::size_t>(hits.size(), std::numeric_limits<std::uint32_t>::max()));
  r.secret_redaction_count = redactions;
  r.source_kind = best.source_kind;
  r.has_secret_redactions = redactions != 0;
  r.semantic_only = all_semantic(hits);
  return std::pair<AudioSearchResult, std::int64_t>{std::move(r), snippet_source.document_id};
}

template <class Result>
void sort_results(std::vector<std::pair<Result, std::int64_t>>& results);

template <>
void sort_results(std::vector<std::pair<FrameSearchResult, std::int64_t>>& results) {
  // Frame results sort by rank, and ties put the later end time first.
  std::stable_sort(results.begin(), results.end(), [](const auto& x, const auto& y) {
    const FrameSearchResult& a = x.first;
    const FrameSearchResult& b = y.first;
    if (!rank_total_equal(a.rank, b.rank)) return rank_total_less(a.rank, b.rank);
    return a.ended_at > b.ended_at;
  });
}

template <>
void sort_results(std::vector<std::pair<AudioSearchResult, std::int64_t>>& results) {
  // Audio results sort by rank, then the later start time, then the id text, so that equal ranks
  // still get a fixed order.
  std::stable_sort(results.begin(), results.end(), [](const auto& x, const auto& y) {
    const AudioSearchResult& a = x.first;
    const AudioSearchResult& b = y.first;
    if (!rank_total_equal(a.rank, b.rank)) return rank_total_less(a.rank, b.rank);
    if (a.started_at != b.started_at) return a.started_at > b.started_at;
    return a.id < b.id;
  });
}

template <class Result>
std::vector<Result> without_sources(std::vector<std::pair<Result, std::int64_t>> results) {
  std::vector<Result> out;
  out.reserve(results.size());
  for (auto& [result, source] : results) out.push_back(std::move(result));
  return out;
}

}  // namespace

// Works in unsigned arithmetic and saturates the reach at the uint64 maximum. For example, a last
// end of 5000 gives a reach of 7000: a start of 7000 joins and 7001 does not.
bool joins_audio_group(std::int64_t last_span_end_ms, std::int64_t span_start_ms) {
  const auto last_end = static_cast<std::uint64_t>(last_span_end_ms);
  const std::uint64_t reach = last_end > std::numeric_limits<std::uint64_t>::max() - kAudioGapMs
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : last_end + kAudioGapMs;
  return static_cast<std::uint64_t>(span_start_ms) <= reach;
}

bool rank_total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }
// Equality is by bits, which matches total_order_key exactly. So -0.0 and +0.0 differ, and two
// NaNs with the same bits are equal.
bool rank_total_equal(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The frame key mixes the session hash and the frame id. Proof keys exist only for complete
// equivalence data and are rebased on the session and scope, so hits from different sessions or
// scopes fall under different keys. hit_scope is a lazy cache shared with accepts(), so from_frame
// runs at most once for each hit.
FrameGrouper::HitKeys FrameGrouper::keys_of(
    const FrameHit& hit,
    std::optional<std::optional<CapturedFrameEquivalenceScope>>& hit_scope) const {
  const Frame& frame = hit.frame;
  const std::uint64_t session = std::hash<std::string>{}(frame.session_id);
  HitKeys keys;
  keys.frame =
      combine_key(combine_key(kFrameKeySeed, session), static_cast<std::uint64_t>(frame.id));
  if (!has_complete_equivalence(frame)) return keys;
  keys.proof =
      captured_frame_equivalence_proof_keys(*frame.equivalence.version, *frame.equivalence.proof);
  if (!keys.proof) return keys;
  if (!hit_scope) hit_scope = CapturedFrameEquivalenceScope::from_frame(frame);
  std::uint64_t place = combine_key(kProofKeySeed, session);
  // "| 1" makes the hash of a present scope odd, and so never equal to the 0 used for an absent
  // scope.
  place = *hit_scope ? combine_key(place, std::hash<std::string>{}((*hit_scope)->text) | 1)
                     : combine_key(place, 0);
  for (auto& key : *keys.proof) key = combine_key(place, key);
  return keys;
}

// Only the group's opener is compared, never its later members. Every call is counted in
// comparisons_.
bool FrameGrouper::accepts(const Group& group, const FrameHit& hit,
                           std::optional<std::optional<CapturedFrameEquivalenceScope>>& hit_scope) {
  ++comparisons_;
  const Frame& opener = group.hits.front().frame;
  const Frame& frame = hit.frame;
  if (opener.session_id != frame.session_id) return false;
  // An opener without complete data takes only hits of the same session and frame id.
  if (!has_complete_equivalence(opener)) return frame.id == opener.id;
  if (!has_complete_equivalence(frame)) return false;
  if (!hit_scope) hit_scope = CapturedFrameEquivalenceScope::from_frame(frame);
  if (*group.opener_scope != *hit_scope) return false;
  if (*opener.equivalence.version != *frame.equivalence.version) return false;
  return captured_frame_equivalence_proofs_match(
      *opener.equivalence.version, *opener.equivalence.proof, *frame.equivalence.proof);
}

void FrameGrouper::add(FrameHit hit) {
  std::optional<std::optional<CapturedFrameEquivalenceScope>> hit_scope;
  const HitKeys keys = keys_of(hit, hit_scope);
  // Every group that could take the hit: an opener without complete data under the frame key,
  // one with a matchable proof under a shared proof key. No other opener accepts it.
  candidates_.clear();
  // A group can be listed under several proof keys, so the gathered indexes are sorted and
  // de-duplicated next.
  auto gather = [this](std::uint64_t key) {
    const auto found = by_key_.find(key);
    if (found == by_key_.end()) return;
    candidates_.insert(candidates_.end(), found->second.begin(), found->second.end());
  };
  gather(keys.frame);
  if (keys.proof) {
    for (const auto key : *keys.proof) gather(key);
  }
  std::sort(candidates_.begin(), candidates_.end());
  candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
  // Indexes ascend, so the oldest accepting group wins and the hit joins at most one group.
  for (const std::size_t index : candidates_) {
    Group& group = groups_[index];
    if (!accepts(group, hit, hit_scope)) continue;
    // keyword_groups_ goes up once per group, at its first non-semantic hit.
    if (!hit.semantic && !group.has_keyword_hit) {
      group.has_keyword_hit = true;
      ++keyword_groups_;
    }
    group.hits.push_back(std::move(hit));
    return;
  }
  // Groups are only ever appended, so this index stays valid in by_key_.
  const std::size_t index = groups_.size();
  Group group;
  // The scope computed in keys_of is reused when it is there.
  if (has_complete_equivalence(hit.frame)) {
    group.opener_scope =
        hit_scope ? *hit_scope : CapturedFrameEquivalenceScope::from_frame(hit.frame);
    // An opener whose proof can match none takes no hit, so it is found under no key.
    if (keys.proof) {
      for (const auto key : *keys.proof) by_key_[key].push_back(index);
    }
  } else {
    // An opener without complete data is found only by its frame key, which is the key keys_of
    // gives its own frame id.
    by_key_[keys.frame].push_back(index);
  }
  group.has_keyword_hit = !hit.semantic;
  if (group.has_keyword_hit) ++keyword_groups_;
  group.hits.push_back(std::move(hit));
  groups_.push_back(std::move(group));
}

std::vector<std::pair<FrameSearchResult, std::int64_t>> FrameGrouper::results_with_snippet_sources()
    const {
  std::vector<std::pair<FrameSearchResult, std::int64_t>> results;
  results.reserve(groups_.size());
  for (const auto& group : groups_) {
    // The result id is the group key of the opener's hit.
    results.push_back(frame_result(group.hits.front().group_key, group.hits));
  }
  sort_results(results);
  return results;
}

std::vector<FrameSearchResult> FrameGrouper::results() const {
  return without_sources(results_with_snippet_sources());
}

std::vector<FrameSearchResult> group_frame_hits(std::vector<FrameHit> hits) {
  FrameGrouper grouper;
  for (auto& hit : hits) grouper.add(std::move(hit));
  return grouper.results();
}

AppResult<std::vector<std::pair<AudioSearchResult, std::int64_t>>>
group_audio_hits_with_snippet_sources(const std::vector<AudioHit>& hits) {
  std::vector<AudioHit> sorted = hits;
  // Hits are ordered by segment, then span start, then end, then rank, so each audio group is a
  // run of consecutive hits.
  std::stable_sort(sorted.begin(), sorted.end(), [](const AudioHit& a, const AudioHit& b) {
    if (a.segment.id != b.segment.id) return a.segment.id < b.segment.id;
    if (a.span_start_ms != b.span_start_ms) return a.span_start_ms < b.span_start_ms;
    if (a.span_end_ms != b.span_end_ms) return a.span_end_ms < b.span_end_ms;
    return rank_total_less(a.rank, b.rank);
  });
  std::vector<std::vector<AudioHit>> groups;
  for (auto& hit : sorted) {
    if (!groups.empty()) {
      const AudioHit& last = groups.back().back();
      // A hit is compared with the last hit appended. For example, hits at 0-1000 and 2500-3000 of
      // one segment join, since 2500 ≤ 3000, and a next start of 5500 opens a new group.
      if (last.segment.id == hit.segment.id &&
          joins_audio_group(last.span_end_ms, hit.span_start_ms)) {
        groups.back().push_back(std::move(hit));
        continue;
      }
    }
    groups.push_back({std::move(hit)});
  }
  std::vector<std::pair<AudioSearchResult, std::int64_t>> results;
  results.reserve(groups.size());
  for (auto& group : groups) {
    // The first group whose times fail ends the call with that error, and no partial results are
    // returned.
    auto result = audio_result(std::move(group));
    if (!result) return result.error();
    results.push_back(std::move(*result));
  }
  sort_results(results);
  return results;
}

AppResult<std::vector<AudioSearchResult>> group_audio_hits(const std::vector<AudioHit>& hits) {
  auto results = group_audio_hits_with_snippet_sources(hits);
  if (!results) return results.error();
  return without_sources(std::move(*results));
}

}  // namespace zarvo::search
