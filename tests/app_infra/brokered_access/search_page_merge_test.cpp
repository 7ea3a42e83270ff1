// The merge of the engine's screen and audio lists into one brokered page: the order by rank in
// the floating-point total order, the tie rules, the page cut and the next cursor, and how each
// hit is named and described.
#include "app_infra/brokered_access/search_page_merge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/url_guard/url_guard.h"

namespace zarvo {
namespace {

// A fixed 32-byte signing secret, so the expected opaque ids can be recomputed in order_of and in
// the expected results.
const std::vector<std::uint8_t> kSecret(32, 9);

// One engine hit: its rank, plus a start that defaults to one shared value, so only the rank
// decides unless a case sets the start.
struct Hit {
  double rank;
  std::string started_at = "2026-04-10T10:00:00Z";
};

// Frame i is frame row 100 + i, audio i is segment 200 + i, so results name their origin.
search::SearchCaptureResponse engine_answer(const std::vector<Hit>& frames,
                                            const std::vector<Hit>& audio) {
  search::SearchCaptureResponse response;
  // Snapshot id 77 is what a first-page cursor carries, as in "v1:77:2:1" below.
  response.snapshot_document_id = 77;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    search::FrameSearchResult hit;
    hit.frame.id = 100 + static_cast<std::int64_t>(i);
    hit.rank = frames[i].rank;
    hit.started_at = frames[i].started_at;
    response.frames.push_back(hit);
  }
  for (std::size_t i = 0; i < audio.size(); ++i) {
    search::AudioSearchResult hit;
    hit.segment.id = 200 + static_cast<std::int64_t>(i);
    hit.rank = audio[i].rank;
    hit.started_at = audio[i].started_at;
    response.audio.push_back(hit);
  }
  return response;
}

// Each result as "f<i>" or "a<i>" by the engine list and position it came from.
std::vector<std::string> order_of(const BrokerSearchResponse& page) {
  // Each result's id is compared with the ids that frame rows 100 to 109 and audio segments 200 to
  // 209 get under grant "g1"; every list here stays below ten hits.
  std::vector<std::string> order;
  for (const auto& result : page.results) {
    for (int i = 0; i < 10; ++i) {
      if (result.id == encode_signed_opaque_id("frame", 100 + i, "g1", kSecret)) {
        order.push_back("f" + std::to_string(i));
      }
      if (result.id == encode_signed_opaque_id("audio", 200 + i, "g1", kSecret)) {
        order.push_back("a" + std::to_string(i));
      }
    }
  }
  return order;
}

TEST(SearchPageMerge, TakesTheLowerRankInTotalOrderThenTheLaterStartThenTheScreenResult) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    std::vector<Hit> frames;
    std::vector<Hit> audio;
    std::vector<std::string> order;
  };
  // Ranks follow the total order on doubles: -0.0 before 0.0, NaN after infinity, and a negative
  // NaN before negative infinity. On equal rank the later start string goes first, compared byte
  // by byte. For example, "…T12:00:00+02:00" beats "…T11:00:00Z" at the hour digit, though it is
  // the earlier instant. Equal rank and start put the screen result first. Each list keeps its own
  // order, so f0 at rank 3 still precedes f1 at rank 1.
  const Case cases[] = {
      {"lower rank first", {{2.0}, {4.0}}, {{1.0}, {3.0}}, {"a0", "f0", "a1", "f1"}},
      {"equal rank: the later start first",
       {{1.0, "2026-04-10T10:00:00Z"}},
       {{1.0, "2026-04-10T11:00:00Z"}},
       {"a0", "f0"}},
      {"equal rank and start: the screen result first", {{1.0}}, {{1.0}}, {"f0", "a0"}},
      {"starts compared as bytes, not as instants",
       {{1.0, "2026-04-10T12:00:00+02:00"}},
       {{1.0, "2026-04-10T11:00:00Z"}},
       {"f0", "a0"}},
      {"negative zero before positive zero", {{0.0}}, {{-0.0}}, {"a0", "f0"}},
      {"not-a-number after infinity", {{nan}}, {{inf}}, {"a0", "f0"}},
      {"negative not-a-number before negative infinity", {{-nan}}, {{-inf}}, {"f0", "a0"}},
      {"each list keeps the engine's order", {{3.0}, {1.0}}, {{2.0}}, {"a0", "f0", "f1"}},
      {"one list empty", {}, {{5.0}, {1.0}}, {"a0", "a1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Limit 20 takes every hit; no cursor means a first page, and no speaker turns are supplied.
    EXPECT_EQ(order_of(map_search_response(engine_answer(c.frames, c.audio), 20, std::nullopt, "g1",
                                           kSecret, {})),
              c.order);
  }
}

TEST(SearchPageMerge, NextCursorAdvancesEachOffsetByWhatThePageTookFromItsList) {
  const std::vector<Hit> four = {{1.0}, {2.0}, {3.0}, {4.0}};
  struct Case {
    std::string name;
    std::size_t frames;
    std::size_t audio;
    bool frames_has_more;
    bool audio_has_more;
    std::uint32_t limit;
    std::optional<BrokerSearchCursor> cursor;
    std::optional<std::string> next;
  };
  // Worked case: limit 3 over two lists ranked 1 to 4 takes f0, a0 (equal rank and start, so
  // screen first), then f1. That is two screens and one audio hit, giving v1:77:2:1. Given cursor
  // {5, 990, 10}, the same page adds to its offsets, giving v1:5:992:11. A cursor appears whenever
  // the engine has more in either list or the page left hits unconsumed.
  const Case cases[] = {
      {"first page: the engine's snapshot", 4, 4, false, false, 3, std::nullopt, "v1:77:2:1"},
      {"later page: the cursor's snapshot and offsets", 4, 4, false, false, 3,
       BrokerSearchCursor{5, 990, 10}, "v1:5:992:11"},
      {"everything taken, nothing more: no cursor", 2, 2, false, false, 20, std::nullopt,
       std::nullopt},
      {"everything taken but the engine has more audio", 2, 2, false, true, 20, std::nullopt,
       "v1:77:2:2"},
      {"everything taken but the engine has more screens", 0, 1, true, false, 20,
       BrokerSearchCursor{5, 0, 0}, "v1:5:0:1"},
      {"a full page leaves results unconsumed: a cursor without more", 4, 4, false, false, 4,
       std::nullopt, "v1:77:2:2"},
      {"nothing found", 0, 0, false, false, 20, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = engine_answer({four.begin(), four.begin() + static_cast<long>(c.frames)},
                                {four.begin(), four.begin() + static_cast<long>(c.audio)});
    answer.frames_has_more = c.frames_has_more;
    answer.audio_has_more = c.audio_has_more;
    const auto page = map_search_response(answer, c.limit, c.cursor, "g1", kSecret, {});
    EXPECT_EQ(page.next_cursor, c.next);
    EXPECT_EQ(page.limit, c.limit);
    // The page holds the limit or all hits, whichever is fewer, and echoes the requested limit.
    EXPECT_EQ(page.results.size(), std::min<std::size_t>(c.limit, c.frames + c.audio));
  }
}

TEST(SearchPageMerge, NamesScreensByRepresentativeFrameAndAudioBySegmentWithGuardedContext) {
  search::SearchCaptureResponse answer;
  search::FrameSearchResult page_frame;
  page_frame.frame.id = 7;
  page_frame.frame_id = 8;  // not the representative frame: never used as the name
  page_frame.rank = 1;
  page_frame.snippet = "a <mark>hit</mark>";
  page_frame.started_at = "2026-04-10T10:00:00Z";
  page_frame.ended_at = "2026-04-10T10:01:00Z";
  page_frame.app_name = "Safari";
  // The guard strips the user info, query and fragment, leaving "example.com/docs" as the expected
  // page context.
  page_frame.url = "https://user:pw@example.com/docs?token=abc#top";
  auto file_frame = page_frame;
  file_frame.frame.id = 9;
  file_frame.rank = 2;
  file_frame.app_name.reset();
  // A file URL is not http(s), and with the app name cleared, this result is expected to carry no
  // context at all.
  file_frame.url = "file:///Users/me/secret.txt";
  search::AudioSearchResult audio;
  audio.segment.id = 30;
  audio.segment.source_kind = AudioSegmentSourceKind::SystemAudio;
  audio.source_kind = AudioSegmentSourceKind::Microphone;  // the segment's kind decides
  audio.rank = 3;
  audio.snippet = "heard";
  audio.started_at = "2026-04-10T09:00:00Z";
  audio.ended_at = "2026-04-10T09:05:00Z";
  audio.span_start_ms = 1500;
  audio.span_end_ms = 4200;
  // The aligned frame is set, yet the expected audio result below has no context.
  audio.aligned_frame = page_frame.frame;
  auto mic = audio;
  mic.segment.id = 31;
  mic.segment.source_kind = AudioSegmentSourceKind::Microphone;
  mic.rank = 4;
  answer.frames = {page_frame, file_frame};
  answer.audio = {audio, mic};
  // Turns are keyed by segment id. Segment 30 gets one turn; segment 31 has none, so its result's
  // turns are empty.
  const SpeakerTurnsBySegment turns = {{30, {{std::nullopt, 1000, 2000, "said"}}}};

  // Ranks 1 to 4 fix the page order: the two screen results, then system audio, then microphone.
  const auto page = map_search_response(answer, 20, std::nullopt, "g1", kSecret, turns);
  ASSERT_EQ(page.results.size(), 4u);
  EXPECT_EQ(page.results[0],
            (BrokerSearchResult{
                encode_signed_opaque_id("frame", 7, "g1", kSecret),
                "frame",
                "a <mark>hit</mark>",
                "2026-04-10T10:00:00Z",
                "2026-04-10T10:01:00Z",
                BrokerSearchResultContext{std::nullopt, "Safari", std::nullopt, "example.com/docs"},
                std::nullopt,
                std::nullopt,
                {}}));
  // A page address that is not http(s) is left out; with nothing else the context goes too.
  EXPECT_EQ(page.results[1].id, encode_signed_opaque_id("frame", 9, "g1", kSecret));
  EXPECT_EQ(page.results[1].context, std::nullopt);
  // The audio id is signed from segment 30, the kind comes from the segment's source kind, and the
  // span of 1500 to 4200 ms and the segment's turns are carried over.
  EXPECT_EQ(page.results[2],
            (BrokerSearchResult{encode_signed_opaque_id("audio", 30, "g1", kSecret),
                                "audio_system",
                                "heard",
                                "2026-04-10T09:00:00Z",
                                "2026-04-10T09:05:00Z",
                                std::nullopt,
                                1500,
                                4200,
                                {{std::nullopt, 1000, 2000, "said"}}}));
  EXPECT_EQ(page.results[3].kind, "audio_microphone");
  EXPECT_TRUE(page.results[3].turns.empty());
  // With these inputs the page reports no speaker coverage and no clamped scope.
  EXPECT_EQ(page.speaker_coverage, std::nullopt);
  EXPECT_FALSE(page.scope_clamped);
}

}  // namespace
}  // namespace zarvo
