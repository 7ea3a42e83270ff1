// The reader's and the owner's lookup over the shared group and the older key store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_infra/capture_index_key_store/fake_key_stores.h"
#include "app_infra/capture_index_key_store/owner_migrating_adapter.h"
#include "app_infra/capture_index_key_store/reader_fallback_adapter.h"
#include "capture_runtime/logging.h"

namespace zarvo::key_store {
namespace {

using namespace testing;

// Collects the key stores' log records while it lives.
class LogCapture {
 public:
  LogCapture() {
    logging::set_sink([this](const logging::Record& record) {
      if (record.target == kKeyResolutionLogTarget) lines.emplace_back(record.message);
    });
  }
  ~LogCapture() { logging::set_sink({}); }
  std::vector<std::string> lines;
};

const std::string kLocked = "capture index encryption error: locked";

TEST(ReaderFallbackAdapter, AsksTheStoresInOrderAndNeverReportsTheFirstSharedGroupFailure) {
  struct Case {
    const char* name;
    std::vector<LoadAnswer> shared;
    std::vector<LoadAnswer> older;
    std::string expected;
    std::size_t shared_asked;
    std::size_t older_asked;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"failing group falls back to the older key",
       {load_failure("locked")},
       {key("old")},
       "key:old",
       1,
       1,
       {"capture-index-key: shared group unavailable for reader (" + kLocked +
        "); falling back to old key store"}},
      {"failing group then failing older store: the older failure",
       {load_failure("locked")},
       {load_failure("tool")},
       "error:capture index encryption error: tool",
       1,
       1,
       {"capture-index-key: shared group unavailable for reader (" + kLocked +
        "); falling back to old key store"}},
      {"failing group then nothing older: no key, not the group's failure",
       {load_failure("locked")},
       {no_key()},
       "none",
       1,
       1,
       {"capture-index-key: shared group unavailable for reader (" + kLocked +
        "); falling back to old key store"}},
      {"group key wins without asking the older store",
       {key("grp")},
       {key("old")},
       "key:grp",
       1,
       0,
       {}},
      {"no group key: the older key", {no_key()}, {key("old")}, "key:old", 1, 1, {}},
      {"no group key and a failing older store: its failure",
       {no_key()},
       {load_failure("tool")},
       "error:capture index encryption error: tool",
       1,
       1,
       {}},
      {"neither holds a key: the group's second answer counts",
       {no_key(), key("late")},
       {no_key()},
       "key:late",
       2,
       1,
       {}},
      {"neither holds a key and the second group query fails: reported",
       {no_key(), load_failure("denied")},
       {no_key()},
       "error:capture index encryption error: denied",
       2,
       1,
       {}},
      {"nothing anywhere", {no_key()}, {no_key()}, "none", 2, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto shared = std::make_shared<FakeKeyStore>(c.shared);
    auto older = std::make_shared<FakeKeyStore>(c.older);
    ReaderFallbackAdapter reader(shared, older);
    EXPECT_EQ(describe(reader.load_key("acct")), c.expected);
    EXPECT_EQ(shared->load_count(), c.shared_asked);
    EXPECT_EQ(older->load_count(), c.older_asked);
    EXPECT_EQ(log.lines, c.log);
  }
}

TEST(ReaderFallbackAdapter, StoresNewKeysInTheOlderStoreAndReportsTheGroupsMissingKey) {
  auto shared = std::make_shared<FakeKeyStore>();
  auto older = std::make_shared<FakeKeyStore>();
  ReaderFallbackAdapter reader(shared, older);
  EXPECT_TRUE(reader.store_key("acct", "k"));
  EXPECT_TRUE(shared->calls.empty());
  EXPECT_EQ(older->calls, std::vector<std::string>{"store acct k"});
  EXPECT_EQ(reader.missing_key_error("acct").message(), "missing acct");
}

TEST(OwnerMigratingAdapter, MigratesOnlyAKeyThatReadsBackIntactAndMarksTheOldItemPending) {
  const AppResult<void> ok;
  const AppResult<void> refused = AppInfraError::CaptureIndexEncryption("refused");
  struct Case {
    const char* name;
    std::vector<LoadAnswer> shared;
    AppResult<void> shared_store;
    std::vector<LoadAnswer> older;
    std::string expected;
    bool pending;
    bool migrated;
  };
  const Case cases[] = {
      {"group key with an old item left: old item pending",
       {key("grp")},
       ok,
       {key("old")},
       "key:grp",
       true,
       false},
      {"group key, no old item", {key("grp")}, ok, {no_key()}, "key:grp", false, false},
      {"group key, older store failing: ignored",
       {key("grp")},
       ok,
       {load_failure("tool")},
       "key:grp",
       false,
       false},
      {"failing group: the older answer, no migration",
       {load_failure("locked")},
       ok,
       {key("old")},
       "key:old",
       false,
       false},
      {"nothing anywhere", {no_key()}, ok, {no_key()}, "none", false, false},
      {"older failure is returned",
       {no_key()},
       ok,
       {load_failure("tool")},
       "error:capture index encryption error: tool",
       false,
       false},
      {"older key migrated and read back",
       {no_key(), key("old")},
       ok,
       {key("old")},
       "key:old",
       true,
       true},
      {"migration write refused: stay on the older key",
       {no_key()},
       refused,
       {key("old")},
       "key:old",
       false,
       true},
      {"read-back failure: stay on the older key",
       {no_key(), load_failure("locked")},
       ok,
       {key("old")},
       "key:old",
       false,
       true},
      {"read-back mismatch: stay on the older key",
       {no_key(), key("other")},
       ok,
       {key("old")},
       "key:old",
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = std::make_shared<FakeKeyStore>(c.shared);
    shared->store_answer = c.shared_store;
    auto older = std::make_shared<FakeKeyStore>(c.older);
    OwnerMigratingAdapter owner(shared, older);
    EXPECT_EQ(describe(owner.load_key("acct")), c.expected);
    EXPECT_EQ(owner.has_pending_account(), c.pending);
    const bool wrote = std::find(shared->calls.begin(), shared->calls.end(), "store acct old") !=
                       shared->calls.end();
    EXPECT_EQ(wrote, c.migrated);

    owner.delete_old_item_after_open();
    owner.delete_old_item_after_open();
    const auto deletes = std::count(older->calls.begin(), older->calls.end(), "delete acct");
    EXPECT_EQ(deletes, c.pending ? 1 : 0) << "the old item is deleted once, only when pending";
    EXPECT_FALSE(owner.has_pending_account());
  }
}

TEST(OwnerMigratingAdapter, StoresInTheGroupAndFallsBackToTheOlderStoreWhenRefused) {
  struct Case {
    AppResult<void> shared_store;
    AppResult<void> older_store;
    std::string expected;
    bool older_used;
  };
  const Case cases[] = {
      {AppResult<void>(), AppResult<void>(), "ok", false},
      {AppInfraError::CaptureIndexEncryption("refused"), AppResult<void>(), "ok", true},
      {AppInfraError::CaptureIndexEncryption("refused"),
       AppInfraError::CaptureIndexEncryption("tool"), "error:capture index encryption error: tool",
       true},
  };
  for (const Case& c : cases) {
    auto shared = std::make_shared<FakeKeyStore>();
    shared->store_answer = c.shared_store;
    auto older = std::make_shared<FakeKeyStore>();
    older->store_answer = c.older_store;
    OwnerMigratingAdapter owner(shared, older);
    EXPECT_EQ(describe(owner.store_key("acct", "k")), c.expected);
    EXPECT_EQ(!older->calls.empty(), c.older_used);
  }
}

}  // namespace
}  // namespace zarvo::key_store
