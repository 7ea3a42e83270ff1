// The merge of screen and audio hits into one brokered page.
#include "app_infra/brokered_access/search_page_merge.h"

#include <bit>
#include <utility>

#include "app_infra/brokered_access/broker_search_result_context.h"
#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/url_guard/url_guard.h"

namespace zarvo {

namespace {

BrokerSearchResult screen_result(const search::FrameSearchResult& hit, std::string_view grant_id,
                                 std::span<const std::uint8_t> secret) {
  std::optional<std::string> guarded_url;
  // Only the guarded address reaches the result's context.
  if (hit.url) guarded_url = guard_url(*hit.url);
  BrokerSearchResult result;
  result.id = encode_signed_opaque_id("frame", hit.frame.id, grant_id, secret);
  result.kind = "frame";
  result.snippet = hit.snippet;
  result.started_at = hit.started_at;
  result.ended_at = hit.ended_at;
  result.context = broker_search_result_context(hit.app_bundle_id, hit.app_name, hit.window_title,
                                                std::move(guarded_url));
  return result;
}

BrokerSearchResult audio_result(const search::AudioSearchResult& hit, std::string_view grant_id,
                                std::span<const std::uint8_t> secret,
                                const SpeakerTurnsBySegment& turns) {
  BrokerSearchResult result;
  result.id = encode_signed_opaque_id("audio", hit.segment.id, grant_id, secret);
  // The kind follows the segment's source, and any source other than system audio is reported as
  // microphone.
  result.kind = hit.segment.source_kind == AudioSegmentSourceKind::SystemAudio ? "audio_system"
                                                                               : "audio_microphone";
  result.snippet = hit.snippet;
  result.started_at = hit.started_at;
  result.ended_at = hit.ended_at;
  result.span_start_ms = hit.span_start_ms;
  result.span_end_ms = hit.span_end_ms;
  // A segment absent from `turns` keeps an empty turn list.
  if (const auto found = turns.find(hit.segment.id); found != turns.end()) {
    result.turns = found->second;
  }
  return result;
}

// Whether the screen hit goes before the audio hit.
bool screen_first(const search::FrameSearchResult& screen, const search::AudioSearchResult& audio) {
  const int by_rank = total_order_compare(screen.rank, audio.rank);
  if (by_rank != 0) return by_rank < 0;
  // Example: at equal ranks, with the screen hit starting at "10:00" and the audio hit at "10:05",
  // the audio hit goes first.
  return screen.started_at >= audio.started_at;
}

}  // namespace

int total_order_compare(double a, double b) {
  // Flipping every bit but the sign of a negative number makes the bit patterns, read as signed
  // integers, sort in the total order.
  const auto key = [](double x) {
    // Example: -0.0 has bits 0x8000000000000000, and flipping all but the sign gives all ones,
    // which is -1 as a signed integer, while +0.0 gives 0, so -0 sorts before +0.
    auto bits = std::bit_cast<std::int64_t>(x);
    // bits >> 63 is all ones for a negative pattern and zero otherwise. Shifted right once as
    // unsigned, it becomes the mask of the 63 low bits or stays zero.
    bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    return bits;
  };
  const std::int64_t ka = key(a);
  const std::int64_t kb = key(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

BrokerSearchResponse map_search_response(const search::SearchCaptureResponse& response,
                                         std::uint32_t limit,
                                         const std::optional<BrokerSearchCursor>& cursor,
                                         std::string_view grant_id,
                                         std::span<const std::uint8_t> secret,
                                         const SpeakerTurnsBySegment& turns) {
  BrokerSearchResponse page;
  page.limit = limit;
  const auto& frames = response.frames;
  const auto& audio = response.audio;
  std::size_t next_frame = 0;
  std::size_t next_audio = 0;
  // A limit of 0 takes nothing, yet still gives a cursor when either list holds hits.
  while (page.results.size() < limit && (next_frame < frames.size() || next_audio < audio.size())) {
    // Screen is taken once audio is used up. audio[next_audio] is read only while audio remains,
    // because only then is the first operand false.
    const bool take_screen =
        next_audio == audio.size() ||
        (next_frame < frames.size() && screen_first(frames[next_frame], audio[next_audio]));
    if (take_screen) {
      page.results.push_back(screen_result(frames[next_frame++], grant_id, secret));
    } else {
      page.results.push_back(audio_result(audio[next_audio++], grant_id, secret, turns));
    }
  }

  // Also true when this page took all it was given but the engine reported more beyond it.
  const bool more = next_frame < frames.size() || next_audio < audio.size() ||
                    response.frames_has_more || response.audio_has_more;
  if (more) {
    BrokerSearchCursor next{response.snapshot_document_id, 0, 0};
    // Example: a cursor with frame offset 20 and a page that took 7 screen hits gives frame offset
    // 27, on the cursor's snapshot.
    if (cursor) next = *cursor;
    next.frame_offset += static_cast<std::uint32_t>(next_frame);
    next.audio_offset += static_cast<std::uint32_t>(next_audio);
    // Offsets are written even past 1000, and decode then refuses that cursor as past the paging
    // window.
    page.next_cursor = next.encode();
  }
  return page;
}

}  // namespace zarvo
