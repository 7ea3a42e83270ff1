// The speaker filter's test of a recording on a capture index of any index set: it keeps the
// meaning of the plain test of each row against the speaker's turns (kept here as the reference),
// null recordings and NOT included, and its work grows with the rows and the turns, not with
// their product, whichever indexes of speaker_turns the file has.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/search/search_request.h"
#include "sql/connection.h"
#include "sql/query.h"
#include "sql/request_budget.h"

namespace zarvo::search {
namespace {

constexpr int kRecordings = 300;
constexpr int kDocumentsPerRecording = 4;
constexpr int kScreenDocuments = 100;  // documents without a recording
constexpr std::int64_t kVoice = 1;
constexpr std::int64_t kPerson = 7;

// Voices: 1 unnamed; 2 assigned to person 7; 3 assigned to nobody but recognised as 7; 4 assigned
// to 8 though recognised as 7, which never counts for 7; 5 another unnamed voice; and from 1001 on
// one unnamed voice of each recording, as a capture session hears them. Voice 1 speaks twice in
// every second recording, the others now and then, and voices 1 and 2 each have a turn without a
// recording.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE audio_segments (id INTEGER PRIMARY KEY);
CREATE TABLE recording_speaker_clusters (
  id INTEGER PRIMARY KEY, person_id INTEGER, recognition_person_id INTEGER);
CREATE TABLE speaker_turns (
  id INTEGER PRIMARY KEY, audio_segment_id INTEGER, cluster_id INTEGER, start_ms INTEGER);
CREATE TABLE search_documents (id INTEGER PRIMARY KEY, audio_segment_id INTEGER);
INSERT INTO recording_speaker_clusters VALUES (1, NULL, NULL), (2, 7, NULL), (3, NULL, 7),
  (4, 8, 7), (5, NULL, NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO audio_segments SELECT i FROM n;
INSERT INTO speaker_turns (audio_segment_id, cluster_id, start_ms)
  SELECT id, 1, 0 FROM audio_segments WHERE id % 2 = 0 UNION ALL
  SELECT id, 1, 500 FROM audio_segments WHERE id % 2 = 0 UNION ALL
  SELECT id, 2, 0 FROM audio_segments WHERE id % 5 = 0 UNION ALL
  SELECT id, 3, 0 FROM audio_segments WHERE id % 7 = 0 UNION ALL
  SELECT id, 4, 0 FROM audio_segments WHERE id % 11 = 0 UNION ALL
  SELECT id, 5, 0 FROM audio_segments WHERE id % 3 = 0 UNION ALL
  SELECT id, 1000 + id, 0 FROM audio_segments;
INSERT INTO recording_speaker_clusters SELECT 1000 + id, NULL, NULL FROM audio_segments;
INSERT INTO speaker_turns (audio_segment_id, cluster_id, start_ms) VALUES (NULL, 1, 0), (NULL, 2, 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4)
INSERT INTO search_documents (audio_segment_id) SELECT audio_segments.id FROM audio_segments, n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
INSERT INTO search_documents (audio_segment_id) SELECT NULL FROM n;
)sql";

constexpr int kTurns = 150 * 2 + 60 + 42 + 27 + 100 + 300 + 2;

struct IndexSet {
  const char* name;
  const char* sql;
};
constexpr IndexSet kIndexSets[] = {
    {"no index", ""},
    {"voice", "CREATE INDEX turns_by_voice ON speaker_turns(cluster_id);"},
    {"recording",
     "CREATE INDEX turns_by_recording ON speaker_turns(audio_segment_id, start_ms);"},
    {"both",
     "CREATE INDEX turns_by_voice ON speaker_turns(cluster_id); CREATE INDEX turns_by_recording "
     "ON speaker_turns(audio_segment_id, start_ms);"},
};

// The test of each row against the speaker's turns, as the filter once asked it.
void push_reference_predicate(sql::QueryBuilder& builder, const SearchSpeakerRefinement& speaker,
                              std::string_view column) {
  builder.push("EXISTS (SELECT 1");
  speaker.push_matching_turns_source(builder);
  builder.push(" AND speaker_turns.audio_segment_id = ").push(column).push(")");
}

using PushPredicate = void (*)(sql::QueryBuilder&, const SearchSpeakerRefinement&,
                               std::string_view);

void push_predicate(sql::QueryBuilder& builder, const SearchSpeakerRefinement& speaker,
                    std::string_view column) {
  speaker.push_exists_predicate(builder, column);
}

struct Answer {
  std::vector<std::int64_t> ids;
  std::uint64_t work = 0;
};

class SpeakerPredicateTest : public ::testing::TestWithParam<IndexSet> {
 protected:
  void SetUp() override {
    sql::RequestLimits limits;
    limits.steps_between_work_checks = 1;
    budget_ = std::make_shared<sql::RequestBudget>(limits);
    sql::ConnectOptions options;
    options.path = "file::memory:";
    options.create_if_missing = true;
    options.budget = budget_;
    auto opened = sql::Connection::open(options);
    ASSERT_TRUE(opened) << opened.error().message;
    connection_ = std::move(*opened);
    ASSERT_TRUE(connection_->execute_batch(std::string(kSchema) + GetParam().sql));
    ASSERT_TRUE(connection_->execute_batch("ANALYZE"));
  }

  // The ids that `select`, then the predicate on `column`, then `rest` select, and the work the
  // engine spent on them.
  Answer run(std::string_view select, PushPredicate push, const SearchSpeakerRefinement& speaker,
             std::string_view column, std::string_view rest) {
    sql::QueryBuilder builder(select);
    push(builder, speaker, column);
    builder.push(rest);
    const std::uint64_t before = budget_->work_spent();
    auto rows = connection_->fetch_all(builder.build());
    Answer answer;
    answer.work = budget_->work_spent() - before;
    EXPECT_TRUE(rows) << rows.error().message;
    if (!rows) return answer;
    for (const auto& row : *rows) answer.ids.push_back(*row.get<std::int64_t>("id"));
    return answer;
  }

  std::shared_ptr<sql::RequestBudget> budget_;
  std::unique_ptr<sql::Connection> connection_;
};

struct Use {
  const char* name;
  const char* select;
  const char* column;
  const char* rest;
};
// A filter of documents, whose recording may be null; the same under NOT, where a null recording
// still counts as not holding the speaker; and the coverage count's NOT on a recording.
constexpr Use kUses[] = {
    {"documents", "SELECT id FROM search_documents WHERE ", "search_documents.audio_segment_id",
     " ORDER BY id"},
    {"documents under NOT", "SELECT id FROM search_documents WHERE NOT ",
     "search_documents.audio_segment_id", " ORDER BY id"},
    {"recordings under NOT in a CASE",
     "SELECT id FROM audio_segments WHERE CASE WHEN NOT ", "audio_segments.id",
     " THEN 1 ELSE 0 END = 1 ORDER BY id"},
};

TEST_P(SpeakerPredicateTest, MatchesWhatTheTestOfEachRowAgainstTheTurnsMatches) {
  const SearchSpeakerRefinement speakers[] = {
      SearchSpeakerRefinement::cluster(kVoice), SearchSpeakerRefinement::cluster(5),
      SearchSpeakerRefinement::cluster(999), SearchSpeakerRefinement::person(kPerson),
      SearchSpeakerRefinement::person(8), SearchSpeakerRefinement::person(999)};
  for (const auto& use : kUses) {
    for (const auto& speaker : speakers) {
      SCOPED_TRACE(std::string(use.name) + ", speaker " + std::to_string(speaker.id));
      const auto expected = run(use.select, push_reference_predicate, speaker, use.column, use.rest);
      const auto got = run(use.select, push_predicate, speaker, use.column, use.rest);
      EXPECT_EQ(got.ids, expected.ids);
    }
  }
  // The fixture holds both outcomes: voice 1 is in half of the recordings.
  const auto voice = run(kUses[0].select, push_predicate, SearchSpeakerRefinement::cluster(kVoice),
                         kUses[0].column, kUses[0].rest);
  EXPECT_EQ(voice.ids.size(), std::size_t{kRecordings / 2 * kDocumentsPerRecording});
}

// A voice with many turns over many recordings filters many documents: the test of each row
// against the turns, planned through the index on the voice, walked all of the voice's turns for
// each document (documents times turns); the filter's work stays near that of reading each once.
TEST_P(SpeakerPredicateTest, WorkGrowsWithTheRowsAndTheTurnsNotWithTheirProduct) {
  constexpr std::uint64_t kRows = kRecordings * kDocumentsPerRecording + kScreenDocuments;
  constexpr std::uint64_t kBound = 40 * (kRows + kTurns + kRecordings);
  for (const auto& speaker :
       {SearchSpeakerRefinement::cluster(kVoice), SearchSpeakerRefinement::person(kPerson)}) {
    SCOPED_TRACE("speaker " + std::to_string(speaker.id));
    for (const auto& use : kUses) {
      SCOPED_TRACE(use.name);
      const auto answer = run(use.select, push_predicate, speaker, use.column, use.rest);
      EXPECT_LE(answer.work, kBound);
    }
  }
  if (std::string_view(GetParam().name) == "voice") {
    // The fixture is large enough to show the fault.
    const auto reference = run(kUses[0].select, push_reference_predicate,
                               SearchSpeakerRefinement::cluster(kVoice), kUses[0].column,
                               kUses[0].rest);
    EXPECT_GT(reference.work, 10 * kBound);
  }
}

INSTANTIATE_TEST_SUITE_P(IndexSets, SpeakerPredicateTest, ::testing::ValuesIn(kIndexSets),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (auto& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace zarvo::search
