// The AppInfra facade: its worker pool, the process-wide vault slot, and the shared read pool.
#include "app_infra/app_infra.h"

#include <gtest/gtest.h>

#include "fixtures/opened_index.h"

namespace zarvo {
namespace {

// This builds a second Database with the same pools, paths and budget as db, so a facade can be
// built while the fixture keeps its own Database.
Database copy_of(const Database& db) {
  return Database{db.primary_pool, db.read_pool, db.save_dir, db.db_path, db.budget};
}

TEST(JobRuntime, NamesOneWorkerPerThreadAndNeverHasNone) {
  struct Case {
    std::size_t requested;
    std::size_t expected;
  };
  // A request for zero threads still yields one worker. Names count up from app-infra-cpu-0, so a
  // request for 8 runs to app-infra-cpu-7.
  for (const auto c : {Case{8, 8}, Case{0, 1}, Case{1, 1}}) {
    auto runtime = JobRuntime::create(c.requested);
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->thread_count(), c.expected);
    ASSERT_EQ(runtime->thread_names().size(), c.expected);
    EXPECT_EQ(runtime->thread_names().front(), "app-infra-cpu-0");
    EXPECT_EQ(runtime->thread_names().back(), "app-infra-cpu-" + std::to_string(c.expected - 1));
  }
}

// The process-wide vault stays bound to the first facade's save directory. The second facade keeps
// its own vault for its own directory, with no secrets loaded.
TEST(AppInfra, FirstFacadeOfTheProcessBindsTheVaultSlotForGood) {
  fixtures::OpenedIndex first;
  fixtures::OpenedIndex second;
  auto a = AppInfra::build_from_database(copy_of(first.open()), ProcessorRegistry{}, 2);
  ASSERT_TRUE(a);
  auto b = AppInfra::build_from_database(copy_of(second.open()), ProcessorRegistry{}, 2);
  ASSERT_TRUE(b);
  ASSERT_TRUE(process_secret_vault().has_value());
  EXPECT_EQ(process_secret_vault()->save_dir(), first.fixture().save_dir());
  EXPECT_EQ(b->secret_vault().save_dir(), second.fixture().save_dir());
  EXPECT_FALSE(b->secret_vault().secrets_loaded());
}

TEST(AppInfra, GettersAndStoresShareTheDatabasesReadPool) {
  fixtures::OpenedIndex index;
  index.fixture().exec(
      "INSERT INTO audio_segments(id, source_kind, source_session_id, segment_index, file_path, "
      "started_at, ended_at, created_at, updated_at) VALUES (3, 'microphone', 'm', 0, '/a', "
      "'2026-01-01T00:00:00Z', '2026-01-01T00:01:00Z', 't', 't')");
  const Database& db = index.open();
  // The facade is built from a copy of db, so the pool sizes can be compared with the original's.
  auto infra = AppInfra::build_from_database(copy_of(db), ProcessorRegistry{}, 1);
  ASSERT_TRUE(infra);
  auto segment = index.run(infra->get_audio_segment(3));
  ASSERT_TRUE(segment && *segment);
  EXPECT_EQ((*segment)->file_path, "/a");
  EXPECT_EQ(infra->search_store().pools().read_pool.size(), db.read_pool.size());
  // Every store holds the same pool: a connection opened through one is seen by all.
  EXPECT_EQ(infra->processing_store().pools().read_pool.options().max_connections, 4u);
}

}  // namespace
}  // namespace zarvo
