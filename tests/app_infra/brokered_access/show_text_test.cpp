// Show text through the broker on a capture index with frames, recordings, processing results,
// equivalent-reuse documents, speaker turns, voice clusters and people: which stored text is
// answered, when a reused text may be shown, the speakers of a recording, and each refusal.
#include "app_infra/brokered_access/show_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "app_infra/brokered_access/operation_broker.h"
#include "fixtures/search_documents.h"
#include "fixtures/speaker_rows.h"

namespace zarvo {
namespace {

using testing::OperationBroker;

// Inside the 7-day window (which starts at 2026-04-03T12:00:00Z) and before it.
constexpr const char* kInside = "2026-04-10T09:00:00Z";
constexpr const char* kBefore = "2026-04-01T09:00:00Z";

// A document of `frame` that reuses processing result `result` of an equivalent capture.
void insert_reuse(const fixtures::CaptureIndexFixture& index, std::int64_t document,
                  std::int64_t frame, std::int64_t result, bool insert_frame = true) {
  auto reuse = fixtures::screen_document(document, frame, "", kInside);
  reuse.text_source_kind = "equivalent_reuse";
  reuse.processing_result_id = result;
  reuse.insert_frame = insert_frame;
  fixtures::insert_screen_document(index, reuse);
}

// Frames:
//   1  results " older text \n" (1) and a newer blank one (2);
//   2  a null and a tab-only result; reuses result 5 of frame 9 (inside the window);
//   3  reuses result 6 of frame 8 (before the window);
//   4  reuses result 7 of frame 9, made of a tab and a line feed;
//   5  reuses result 8 of recording 30 (inside);
//   6  reuses result 9 (document 60), then result 10 (document 61, newer);
//   7  reuses result 11 of a subject that is neither a frame nor a recording;
//   11 has its own text (12) and reuses result 5 too;
//   13 reuses result 13 of recording 33 (ended before the window);
//   14 reuses result 14 of frame 99, which is gone;
//   12 lies before the window.
// Recordings: 30 microphone with Ada (manual link), an unnamed voice and Grace (recognised);
// 31 system audio without turns; 32 microphone whose only text is blank and whose one turn
// cannot be read; 33 before the window.
void build_show_text_index(const fixtures::CaptureIndexFixture& index) {
  for (const std::int64_t frame : {1, 9}) {
    fixtures::insert_frame(index, {.id = frame, .captured_at = kInside});
  }
  for (const std::int64_t frame : {8, 12}) {
    fixtures::insert_frame(index, {.id = frame, .captured_at = kBefore});
  }
  const std::pair<std::int64_t, std::int64_t> reuses[] = {
      {2, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 9}, {7, 11}, {11, 5}, {13, 13}, {14, 14}};
  for (const auto& [frame, result] : reuses) insert_reuse(index, frame * 10, frame, result);
  insert_reuse(index, 61, 6, 10, false);

  fixtures::insert_audio_segment(
      index, {.id = 30, .started_at = "2026-04-10T10:00:00Z", .ended_at = "2026-04-10T10:05:00Z"});
  fixtures::insert_audio_segment(index, {.id = 31,
                                         .source_kind = "system_audio",
                                         .started_at = "2026-04-10T10:00:00Z",
                                         .ended_at = "2026-04-10T10:05:00Z"});
  fixtures::insert_audio_segment(
      index, {.id = 32, .started_at = "2026-04-10T10:00:00Z", .ended_at = "2026-04-10T10:05:00Z"});
  fixtures::insert_audio_segment(
      index, {.id = 33, .started_at = kBefore, .ended_at = "2026-04-01T09:05:00Z"});

  const struct {
    std::int64_t id;
    const char* type;
    std::int64_t subject;
    std::optional<std::string> text;
  } results[] = {
      {1, "frame", 1, " older text \n"},
      {2, "frame", 1, "   "},
      {3, "frame", 2, std::nullopt},
      {4, "frame", 2, "\t"},
      {5, "frame", 9, "reused text"},
      {6, "frame", 8, "stale reuse"},
      {7, "frame", 9, "\t\n"},
      {8, "audio_segment", 30, "audio reused"},
      {9, "frame", 9, "old reuse"},
      {10, "frame", 9, "new reuse"},
      {11, "activity", 9, "other reuse"},
      {12, "frame", 11, "own text"},
      {13, "audio_segment", 33, "gone"},
      {14, "frame", 99, "vanished"},
      {20, "audio_segment", 30, "  transcript A "},
      {21, "audio_segment", 31, "system transcript"},
      {22, "audio_segment", 32, " \n "},
  };
  for (const auto& r : results) {
    fixtures::insert_processing_result(index, r.id, r.type, r.subject, r.text);
  }

  fixtures::insert_person_profile(index, {.id = 1, .display_name = "Ada"});
  fixtures::insert_person_profile(index, {.id = 2, .display_name = "Grace"});
  fixtures::insert_speaker_cluster(index, {.id = 100, .person_id = 1});
  fixtures::insert_speaker_cluster(index, {.id = 101});
  fixtures::insert_speaker_cluster(
      index, {.id = 102, .recognition_person_id = 2, .recognition_confidence = "0.87"});
  fixtures::insert_speaker_turn(index, {.id = 1,
                                        .audio_segment_id = 30,
                                        .cluster_id = 100,
                                        .start_ms = 0,
                                        .end_ms = 1000,
                                        .transcript_text = " hi "});
  fixtures::insert_speaker_turn(index, {.id = 2,
                                        .audio_segment_id = 30,
                                        .cluster_id = 101,
                                        .start_ms = 1000,
                                        .end_ms = 2000,
                                        .transcript_text = "hey"});
  fixtures::insert_speaker_turn(index, {.id = 3,
                                        .audio_segment_id = 30,
                                        .cluster_id = 102,
                                        .start_ms = 2000,
                                        .end_ms = 2500,
                                        .transcript_text = "yo"});
  // A start that is not a number: reading this recording's speakers fails.
  index.exec(
      "INSERT INTO speaker_turns(id, audio_segment_id, cluster_id, start_ms, end_ms, "
      "transcript_text) VALUES (90, 32, 100, 'oops', 1, 'x')");
}

AppResult<BrokeredCaptureResponse> show_text(OperationBroker& broker, std::string id) {
  return broker.execute(BrokeredCaptureRequest::ShowText{std::move(id)});
}

TEST(ShowText, AnswersTheNewestNonBlankTextOrAReusedTextOnlyFromInsideTheGrant) {
  OperationBroker broker(build_show_text_index);
  const std::string outside(kOutsideScopeMessage);
  struct Case {
    std::string name;
    std::int64_t frame;
    std::string text;  // the answer's text, or the refusal's when `refused`
    bool refused = false;
  };
  const Case cases[] = {
      {"a newer blank result does not hide an older text, answered as stored", 1, " older text \n"},
      {"own results null or blank: the reused text of a frame inside the window", 2, "reused text"},
      {"reused from a frame before the window", 3, outside, true},
      {"reused text of tabs and line feeds", 4, outside, true},
      {"reused from a recording that reaches into the window", 5, "audio reused"},
      {"the newest reuse document wins", 6, "new reuse"},
      {"reused from a subject of another type", 7, outside, true},
      {"a frame's own text wins over a reused one", 11, "own text"},
      {"reused from a recording that ended before the window", 13, outside, true},
      {"reused from a frame that is gone", 14, outside, true},
  };
  for (const auto& c : cases) {
    const std::string id = broker.frame_id(c.frame);
    auto answer = show_text(broker, id);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message();
    if (c.refused) {
      ASSERT_NE(answer->refusal(), nullptr) << c.name;
      EXPECT_EQ(answer->refusal()->message, c.text) << c.name;
      continue;
    }
    const auto* shown = std::get_if<BrokerShowTextResponse>(&answer->value);
    ASSERT_NE(shown, nullptr) << c.name;
    EXPECT_EQ(*shown, (BrokerShowTextResponse{id, "frame", c.text, {}, {}})) << c.name;
  }
}

TEST(ShowText, RecordingsAnswerTheirKindSpeakersAndTurns) {
  OperationBroker broker(build_show_text_index);
  auto unnamed = broker.voice(101);
  unnamed.start_ms = 1000;
  unnamed.end_ms = 2000;
  const std::string mic = broker.audio_id(30);
  auto answer = show_text(broker, mic);
  ASSERT_TRUE(answer) << answer.error().message();
  const std::vector<BrokerSpeaker> speakers = {
      {"Ada", "assigned", std::nullopt, broker.person(1)},
      {std::nullopt, "unknown", std::nullopt, unnamed},
      {"Grace", "recognized", "0.87", broker.person(2)},
  };
  const std::vector<BrokerSpeakerTurn> turns = {
      {0, 0, 1000, "hi"}, {1, 1000, 2000, "hey"}, {2, 2000, 2500, "yo"}};
  EXPECT_EQ(answer->value,
            BrokeredCaptureResponse(
                BrokerShowTextResponse{mic, "audio_microphone", "  transcript A ", speakers, turns})
                .value);

  const std::string system = broker.audio_id(31);
  answer = show_text(broker, system);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(answer->value,
            BrokeredCaptureResponse(
                BrokerShowTextResponse{system, "audio_system", "system transcript", {}, {}})
                .value);
}

TEST(ShowText, RefusesWithoutReadingSpeakersOrCapturesItMayNotShow) {
  OperationBroker broker(build_show_text_index);
  const std::string outside(kOutsideScopeMessage);
  const std::string invalid(kInvalidOpaqueIdMessage);
  const auto secret = load_or_create_opaque_secret(broker.dispatch().config_dir());
  ASSERT_TRUE(secret);
  struct Case {
    std::string name;
    std::string id;
    std::string refusal;
  };
  const Case cases[] = {
      // Its one turn cannot be read, so reaching the speakers would fail instead of refusing.
      {"a recording whose only text is blank", broker.audio_id(32), outside},
      {"another grant's id", broker.frame_id(1, "g0"), outside},
      {"a frame before the window", broker.frame_id(12), outside},
      {"a recording before the window", broker.audio_id(33), outside},
      {"an unbound id", encode_signed_opaque_id("frame", 1, std::nullopt, *secret), invalid},
      {"not an id", "hello", invalid},
  };
  for (const auto& c : cases) {
    auto answer = show_text(broker, c.id);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message();
    ASSERT_NE(answer->refusal(), nullptr) << c.name;
    EXPECT_EQ(answer->refusal()->message, c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace zarvo
