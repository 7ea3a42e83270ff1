// The speaker filter's test of a recording, and the coverage count of speaker-filtered answers, on
// a capture index of any index set: each keeps the meaning of the plain test of each row against
// the turns (kept here as the reference), null recordings and NOT included, and its work grows
// with the rows and the turns, not with their product, whichever indexes of speaker_turns the
// file has.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/brokered_access/speakers/speaker_filter_reads.h"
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
// one unnamed voice of each recording but every 13th, as a capture session hears them. Voice 1
// speaks twice in every second recording, the others now and then, and voices 1 and 2 each have a
// turn without a recording. Of every 13th recording, some hold only named voices (65, 91, 143) and
// some no turn at all (13, 169, 221, 247, 299). Recording i starts i minutes into 2026.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE audio_segments (id INTEGER PRIMARY KEY, started_at TEXT, ended_at TEXT);
CREATE TABLE recording_speaker_clusters (
  id INTEGER PRIMARY KEY, person_id INTEGER, recognition_person_id INTEGER);
CREATE TABLE speaker_turns (
  id INTEGER PRIMARY KEY, audio_segment_id INTEGER, cluster_id INTEGER, start_ms INTEGER);
CREATE TABLE search_documents (id INTEGER PRIMARY KEY, audio_segment_id INTEGER);
INSERT INTO recording_speaker_clusters VALUES (1, NULL, NULL), (2, 7, NULL), (3, NULL, 7),
  (4, 8, 7), (5, NULL, NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO audio_segments
  SELECT i, strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' || i || ' minutes'),
    strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' || i || ' minutes', '+30 seconds') FROM n;
INSERT INTO speaker_turns (audio_segment_id, cluster_id, start_ms)
  SELECT id, 1, 0 FROM audio_segments WHERE id % 2 = 0 UNION ALL
  SELECT id, 1, 500 FROM audio_segments WHERE id % 2 = 0 UNION ALL
  SELECT id, 2, 0 FROM audio_segments WHERE id % 5 = 0 UNION ALL
  SELECT id, 3, 0 FROM audio_segments WHERE id % 7 = 0 UNION ALL
  SELECT id, 4, 0 FROM audio_segments WHERE id % 11 = 0 UNION ALL
  SELECT id, 5, 0 FROM audio_segments WHERE id % 3 = 0 UNION ALL
  SELECT id, 1000 + id, 0 FROM audio_segments WHERE id % 13 != 0;
INSERT INTO recording_speaker_clusters SELECT 1000 + id, NULL, NULL FROM audio_segments;
INSERT INTO speaker_turns (audio_segment_id, cluster_id, start_ms) VALUES (NULL, 1, 0), (NULL, 2, 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4)
INSERT INTO search_documents (audio_segment_id) SELECT audio_segments.id FROM audio_segments, n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
INSERT INTO search_documents (audio_segment_id) SELECT NULL FROM n;
)sql";

constexpr int kTurns = 150 * 2 + 60 + 42 + 27 + 100 + 277 + 2;

struct IndexSet {
  const char* name;
  const char* sql;
};
constexpr IndexSet kIndexSets[] = {
    {"no index", ""},
    {"voice", "CREATE INDEX turns_by_voice ON speaker_turns(cluster_id);"},
    {"recording", "CREATE INDEX turns_by_recording ON speaker_turns(audio_segment_id, start_ms);"},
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

  struct Counts {
    std::vector<std::int64_t> counts;  // unnamed_voices, no_speaker_data
    std::uint64_t work = 0;
  };

  // The coverage row of `query`, and the work the engine spent on it.
  Counts count(sql::Query query) {
    const std::uint64_t before = budget_->work_spent();
    auto row = connection_->fetch_one(std::move(query));
    Counts counts;
    counts.work = budget_->work_spent() - before;
    EXPECT_TRUE(row) << row.error().message;
    if (!row) return counts;
    for (const char* column : {"unnamed_voices", "no_speaker_data"}) {
      counts.counts.push_back(row->get<std::optional<std::int64_t>>(column)->value_or(-1));
    }
    return counts;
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
    {"recordings under NOT in a CASE", "SELECT id FROM audio_segments WHERE CASE WHEN NOT ",
     "audio_segments.id", " THEN 1 ELSE 0 END = 1 ORDER BY id"},
};

TEST_P(SpeakerPredicateTest, MatchesWhatTheTestOfEachRowAgainstTheTurnsMatches) {
  const SearchSpeakerRefinement speakers[] = {
      SearchSpeakerRefinement::cluster(kVoice), SearchSpeakerRefinement::cluster(5),
      SearchSpeakerRefinement::cluster(999),    SearchSpeakerRefinement::person(kPerson),
      SearchSpeakerRefinement::person(8),       SearchSpeakerRefinement::person(999)};
  for (const auto& use : kUses) {
    for (const auto& speaker : speakers) {
      SCOPED_TRACE(std::string(use.name) + ", speaker " + std::to_string(speaker.id));
      const auto expected =
          run(use.select, push_reference_predicate, speaker, use.column, use.rest);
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
    const auto reference =
        run(kUses[0].select, push_reference_predicate, SearchSpeakerRefinement::cluster(kVoice),
            kUses[0].column, kUses[0].rest);
    EXPECT_GT(reference.work, 10 * kBound);
  }
}

// The coverage count as it once asked each recording's two tests, a test of the recording against
// the turns each, around the speaker's test that `push` gives.
sql::Query reference_coverage_query(const SearchSpeakerRefinement& speaker,
                                    const std::optional<SearchDateRangeRefinement>& range,
                                    PushPredicate push = push_reference_predicate) {
  sql::QueryBuilder builder(
      "SELECT SUM(CASE WHEN EXISTS ( SELECT 1 FROM speaker_turns JOIN recording_speaker_clusters "
      "ON recording_speaker_clusters.id = speaker_turns.cluster_id WHERE "
      "speaker_turns.audio_segment_id = audio_segments.id AND "
      "recording_speaker_clusters.person_id IS NULL AND "
      "recording_speaker_clusters.recognition_person_id IS NULL ) AND NOT ");
  push(builder, speaker, "audio_segments.id");
  builder.push(
      " THEN 1 ELSE 0 END) AS unnamed_voices, SUM(CASE WHEN NOT EXISTS ( SELECT 1 FROM "
      "speaker_turns WHERE speaker_turns.audio_segment_id = audio_segments.id ) THEN 1 ELSE 0 END) "
      "AS no_speaker_data FROM audio_segments WHERE 1 = 1");
  if (range) {
    builder.push(" AND started_at <= ").push_bind(range->end);
    builder.push(" AND ended_at >= ").push_bind(range->start);
  }
  return builder.build();
}

TEST_P(SpeakerPredicateTest, CoverageCountsWhatTheTestsOfEachRecordingAgainstTheTurnsCount) {
  const SearchSpeakerRefinement speakers[] = {
      SearchSpeakerRefinement::cluster(kVoice), SearchSpeakerRefinement::cluster(1013),
      SearchSpeakerRefinement::cluster(999),    SearchSpeakerRefinement::person(kPerson),
      SearchSpeakerRefinement::person(8),       SearchSpeakerRefinement::person(999)};
  // No range; recordings 100 to 200; a range that holds no recording.
  const std::optional<SearchDateRangeRefinement> ranges[] = {
      std::nullopt, SearchDateRangeRefinement{"2026-01-01T01:40:00Z", "2026-01-01T03:20:00Z"},
      SearchDateRangeRefinement{"2027-01-01T00:00:00Z", "2027-01-02T00:00:00Z"}};
  for (const auto& range : ranges) {
    for (const auto& speaker : speakers) {
      SCOPED_TRACE("speaker " + std::to_string(speaker.id) + (range ? ", " + range->start : ""));
      const auto expected = count(reference_coverage_query(speaker, range));
      const auto got = count(speaker_coverage_query(speaker, range));
      EXPECT_EQ(got.counts, expected.counts);
    }
  }
  // The fixture holds every kind of recording: unnamed voices and none, speaker data and none.
  const auto voice = count(speaker_coverage_query(SearchSpeakerRefinement::cluster(kVoice), {}));
  EXPECT_EQ(voice.counts, (std::vector<std::int64_t>{kRecordings / 2 - 8, 5}));
}

// Every recording asks whether it holds an unnamed voice and whether it holds any turn. Asked of
// the turns for each recording, the engine either builds an index of the turns for the statement
// or, where it judges that not worth it (as it does on a large file), walks all of the turns for
// every recording (recordings times turns): without the index on the recording, that took minutes
// on a large index. The count's work stays near that of reading each once either way.
TEST_P(SpeakerPredicateTest, CoverageWorkGrowsWithTheRecordingsAndTheTurnsNotWithTheirProduct) {
  constexpr std::uint64_t kBound = 60 * (kTurns + kRecordings);
  const std::optional<SearchDateRangeRefinement> ranges[] = {
      std::nullopt, SearchDateRangeRefinement{"2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z"}};
  for (const char* automatic_index : {"ON", "OFF"}) {
    SCOPED_TRACE(std::string("automatic indexes ") + automatic_index);
    ASSERT_TRUE(
        connection_->execute_batch(std::string("PRAGMA automatic_index = ") + automatic_index));
    for (const auto& speaker :
         {SearchSpeakerRefinement::cluster(kVoice), SearchSpeakerRefinement::person(kPerson)}) {
      for (const auto& range : ranges) {
        SCOPED_TRACE("speaker " + std::to_string(speaker.id) + (range ? ", a range" : ""));
        EXPECT_LE(count(speaker_coverage_query(speaker, range)).work, kBound);
      }
    }
  }
  if (std::string_view(GetParam().name) == "voice") {
    // The fixture is large enough to show the fault of the two tests alone, with the index on the
    // voice only and automatic indexes off.
    const auto reference = count(
        reference_coverage_query(SearchSpeakerRefinement::person(kPerson), {}, push_predicate));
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
