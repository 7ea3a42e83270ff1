// The record queries of ProcessingStore on a real encrypted capture index.
#include "app_infra/processing/store/processing_store.h"

#include <gtest/gtest.h>

#include "fixtures/opened_index.h"

namespace zarvo {
namespace {

// This snapshot text is valid JSON, so the frames that reference its row are expected to get
// metadata.
constexpr const char* kSnapshot =
    R"({"appBundleId":"com.example.editor","appName":"Editor","windowTitle":"notes.txt"})";

class ProcessingStoreTest : public ::testing::Test {
 protected:
  // The status is bound before the snapshot id because the placeholders run ?2 status, ?3
  // snapshot. A status left as SQL NULL gives a frame that the reader accepts.
  void insert_frame(std::int64_t id, sql::Value snapshot_id, sql::Value status = sql::Null{}) {
    index_.fixture().execute(
        sql::Query("INSERT INTO frames(id, session_id, file_path, captured_at, "
                   "equivalence_status, metadata_snapshot_id, created_at, updated_at) VALUES "
                   "(?1, 's1', '/frames/f.png', '2026-01-02T03:04:05Z', ?2, ?3, "
                   "'2026-01-02T03:04:05Z', '2026-01-02T03:04:05Z')")
            .bind(id)
            .bind(std::move(status))
            .bind(std::move(snapshot_id)));
  }
  // The store is created only after the test's rows exist, because it is built over the pools of
  // the index opened here.
  ProcessingStore open() {
    index_.open();
    return ProcessingStore(index_.pools());
  }
  fixtures::OpenedIndex index_;
};

// get_frame yields a result holding an optional. A dangling snapshot id (frame 2 points at 99)
// gives a frame without metadata, and an unknown frame id (3) gives an empty optional; neither is
// an error.
TEST_F(ProcessingStoreTest, FrameLookupJoinsItsSnapshotAndAbsentIdsAreNotErrors) {
  index_.fixture().execute(
      sql::Query("INSERT INTO frame_metadata_snapshots(id, snapshot_json) VALUES (7, ?1)")
          .bind(kSnapshot));
  insert_frame(1, std::int64_t{7});
  insert_frame(2, std::int64_t{99});  // points at no snapshot row
  auto store = open();

  auto with = index_.run(store.get_frame(1));
  // When the outer result succeeds but the frame is absent, the streamed text reads "absent";
  // otherwise it is the error message.
  ASSERT_TRUE(with && *with) << (with ? "absent" : with.error().message());
  ASSERT_TRUE((*with)->metadata.has_value());
  auto without = index_.run(store.get_frame(2));
  ASSERT_TRUE(without && *without);
  EXPECT_FALSE((*without)->metadata.has_value());
  auto absent = index_.run(store.get_frame(3));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
}

// Unlike the snapshot map, a single-frame lookup turns a refused status or snapshot text that will
// not parse ('{') into a failure.
TEST_F(ProcessingStoreTest, OneBadRowFailsTheLookupWithTheReadersError) {
  insert_frame(1, sql::Null{}, std::string("pending"));
  index_.fixture().exec("INSERT INTO frame_metadata_snapshots(id, snapshot_json) VALUES (8, '{')");
  insert_frame(2, std::int64_t{8});
  auto store = open();
  auto bad_status = index_.run(store.get_frame(1));
  ASSERT_FALSE(bad_status);
  EXPECT_EQ(bad_status.error().message(), "invalid frame equivalence status: pending");
  auto bad_json = index_.run(store.get_frame(2));
  ASSERT_FALSE(bad_json);
  EXPECT_EQ(bad_json.error().kind(), AppInfraError::Kind::Json);
}

TEST_F(ProcessingStoreTest, SnapshotMapSkipsUnreadableSnapshotsAndBindsEveryId) {
  index_.fixture().execute(
      sql::Query("INSERT INTO frame_metadata_snapshots(id, snapshot_json) VALUES (1, ?1), "
                 "(2, NULL), (3, 'not json')")
          .bind(kSnapshot));
  insert_frame(5, std::int64_t{1});
  insert_frame(6, std::int64_t{2});
  insert_frame(7, std::int64_t{3});
  insert_frame(9, std::int64_t{1});
  auto store = open();
  // An empty id list gives an empty map.
  EXPECT_TRUE(index_.run(store.get_frame_metadata_snapshots({}))->empty());
  // Ids 5 and 9 share snapshot 1 and both get entries. The duplicate 5 adds nothing. Frame 6's
  // NULL snapshot and frame 7's 'not json' are skipped, and 404 has no frame, which leaves 2
  // entries.
  auto map = index_.run(store.get_frame_metadata_snapshots({5, 5, 9, 6, 7, 404}));
  ASSERT_TRUE(map) << map.error().message();
  EXPECT_EQ(map->size(), 2u);
  EXPECT_TRUE(map->contains(5) && map->contains(9));
}

TEST_F(ProcessingStoreTest, ListsComeInTheirStatedOrders) {
  // The rows hold equal created_at values, so the order comes from the remaining keys. Result 5
  // belongs to an audio_segment and is excluded. Person 2 gets two embedding rows. Speaker turn 4
  // points at cluster 77, which has no row, and turn 5 is in another segment.
  index_.fixture().exec(
      "INSERT INTO processing_results(id, job_id, subject_type, subject_id, processor, "
      "result_text, created_at) VALUES "
      "(3, 1, 'frame', 1, 'ocr', 'a', 't'), (9, 1, 'frame', 1, 'ocr', 'b', 't'), "
      "(4, 1, 'frame', 1, 'other', 'c', 't'), (5, 1, 'audio_segment', 1, 'x', 'd', 't');"
      "INSERT INTO person_profiles(id, display_name, is_account_owner, created_at, updated_at) "
      "VALUES (3, 'bob', 0, 't', 't'), (2, 'Alice', 0, 't', 't'), (1, 'alice', 1, 't', 't');"
      "INSERT INTO person_voice_embeddings(person_id) VALUES (2), (2);"
      "INSERT INTO recording_speaker_clusters(id, provider_cluster_id, stable_label, "
      "person_link_auto) VALUES (1, 'c1', 'Speaker 1', 0);"
      "INSERT INTO speaker_turns(id, audio_segment_id, session_id, cluster_id, start_ms, end_ms, "
      "transcript_text, overlaps) VALUES (1, 4, 's', 1, 500, 900, 'later', 0), "
      "(2, 4, 's', 1, 100, 900, 'longer', 0), (3, 4, 's', 1, 100, 400, 'first', 0), "
      "(4, 4, 's', 77, 0, 10, 'no cluster row', 0), (5, 5, 's', 1, 0, 10, 'other rec', 0);");
  auto store = open();

  auto results = index_.run(store.list_processing_results_for_subject(ProcessingSubject::frame(1)));
  ASSERT_TRUE(results) << results.error().message();
  std::vector<std::int64_t> ids;
  for (const auto& r : *results) ids.push_back(r.id);
  // For frame 1 every processor's results are listed, and with created_at equal the expected order
  // is ids descending.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{9, 4, 3}));

  auto people = index_.run(store.list_person_profiles());
  ASSERT_TRUE(people) << people.error().message();
  ASSERT_EQ(people->size(), 3u);
  EXPECT_EQ((*people)[0].id, 1);
  EXPECT_EQ((*people)[1].id, 2);
  EXPECT_EQ((*people)[1].embedding_count, 2);
  // The account owner (id 1, "alice") comes first, ahead of "Alice" and "bob".
  EXPECT_EQ((*people)[2].id, 3);

  auto turns = index_.run(store.list_speaker_turns_for_audio_segment(4));
  ASSERT_TRUE(turns) << turns.error().message();
  std::vector<std::int64_t> turn_ids;
  for (const auto& t : *turns) turn_ids.push_back(t.id);
  // Turns 3 (100–400), 2 (100–900) and 1 (500–900) come in order of start, then end. Turn 4 is
  // missing from the list because its cluster row does not exist.
  EXPECT_EQ(turn_ids, (std::vector<std::int64_t>{3, 2, 1}));
}

TEST_F(ProcessingStoreTest, SpeakerTurnWithoutAnyLabelFailsTheWholeList) {
  // Only cluster 1 gets a stable_label, through the UPDATE. Turn 2's cluster 2 therefore has no
  // label, and the whole listing fails instead of that turn being skipped.
  index_.fixture().exec(
      "INSERT INTO recording_speaker_clusters(id, provider_cluster_id, person_link_auto) VALUES "
      "(1, 'c1', 0), (2, 'c2', 0);"
      "UPDATE recording_speaker_clusters SET stable_label = 'ok' WHERE id = 1;"
      "INSERT INTO speaker_turns(id, audio_segment_id, session_id, cluster_id, start_ms, end_ms, "
      "overlaps) VALUES (1, 4, 's', 1, 0, 10, 0), (2, 4, 's', 2, 20, 30, 0);");
  auto store = open();
  auto turns = index_.run(store.list_speaker_turns_for_audio_segment(4));
  ASSERT_FALSE(turns);
  EXPECT_EQ(turns.error().kind(), AppInfraError::Kind::Sql);
}

}  // namespace
}  // namespace zarvo
