// The grants file on disk: reading the app's file, the answers built on it, and the rewrites that
// refresh, block and prune grants.
#include "app_infra/brokered_access/grant_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app_infra/brokered_access/broker_test_clock.h"
#include "fixtures/desktop_app_double.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using testing::AppGrant;
using testing::DesktopAppDouble;
using testing::fixed_clock;
using testing::TempDir;

// Times are Unix milliseconds. kNow is the fixed clock reading, and kHour and kDay are the spans
// the grant rules are tested against.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::uint64_t kHour = 3'600'000;
constexpr std::uint64_t kDay = 86'400'000;

AppGrant grant_for(std::string id, std::string label, std::uint64_t last_used) {
  AppGrant grant;
  grant.id = std::move(id);
  // normalized_label is computed before label is moved from; swapping the two lines would
  // normalize an emptied string. The optional is dereferenced, so every label given here must
  // normalize.
  grant.normalized_label = *normalize_client_label(label);
  grant.label = std::move(label);
  grant.created_at_unix_ms = 1;
  grant.last_used_at_unix_ms = last_used;
  return grant;
}

BrokerClientIdentity client(std::string_view label) {
  // Dereferences the result, so only labels that create() accepts may be passed.
  return *BrokerClientIdentity::create(label, BrokerClientIdentitySource::Explicit);
}

// A missing, empty or blank file reads as no grants. The auth status then reports zero grants and
// asks for authorization in the UI.
TEST(GrantStore, MissingBlankOrUnreadableFilesReadAsNoGrantsAndCreateNothing) {
  struct Case {
    const char* what;
    std::optional<std::string> text;  // nothing: no file
  };
  const Case cases[] = {
      {"no file", std::nullopt},
      {"empty file", ""},
      {"white space only", " \n\t\r\u3000 "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path config = dir / "config";
    if (c.text) {
      fs::create_directories(config);
      testing::write_file(config / "broker-grants.json", *c.text);
    }
    auto file = load_grants(config, fixed_clock(kNow));
    ASSERT_TRUE(file) << c.what;
    EXPECT_EQ(*file, BrokerGrantFile{}) << c.what;
    auto status = auth_status_for_config(config, client("codex"), fixed_clock(kNow));
    ASSERT_TRUE(status) << c.what;
    EXPECT_EQ(*status,
              (BrokerAuthStatus{"Zarvo UI authorization is required before brokered capture access "
                                "is available",
                                0, true}))
        << c.what;
    // Neither call creates the config directory, and where a file exists no lock file appears
    // beside it.
    EXPECT_EQ(fs::exists(config), c.text.has_value()) << c.what;
    if (c.text) EXPECT_FALSE(fs::exists(config / "broker-grants.lock")) << c.what;
  }
}

TEST(GrantStore, BrokenFilesAreFaultsWithTheirKindAndPosition) {
  struct Case {
    const char* what;
    std::string text;
    AppInfraError::Kind kind;
    std::string message;
  };
  // Invalid UTF-8 is an Io error. A number with a fraction and a cut-off file are Json errors with
  // a line and column.
  const Case cases[] = {
      {"not UTF-8", "{\"grants\":[\xFF]}", AppInfraError::Kind::Io,
       "failed to access app infrastructure files: stream did not contain valid UTF-8"},
      {"a fraction", "{\"grants\":[],\n\"schemaVersion\":1.0}", AppInfraError::Kind::Json,
       "json error: invalid type: floating point `1`, expected u32 at line 2 column 19"},
      {"a cut-off file", R"({"grants":[)", AppInfraError::Kind::Json,
       "json error: EOF while parsing a list at line 1 column 11"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing::write_file(dir / "broker-grants.json", c.text);
    auto grant = active_grant_for_identity(dir.path(), client("codex"), fixed_clock(kNow));
    ASSERT_FALSE(grant) << c.what;
    EXPECT_EQ(grant.error().kind(), c.kind) << c.what;
    EXPECT_EQ(grant.error().message(), c.message) << c.what;
    // Touching and blocking fail on the same file instead of rewriting it, and its bytes are left
    // exactly as written.
    EXPECT_FALSE(touch_last_used(dir.path(), "codex", fixed_clock(kNow))) << c.what;
    EXPECT_FALSE(set_client_blocked(dir.path(), "codex", true, fixed_clock(kNow))) << c.what;
    EXPECT_EQ(testing::read_file(dir / "broker-grants.json"), c.text) << c.what;
  }
}

TEST(GrantStore, LoadDropsDeadGrantsInMemoryOnly) {
  TempDir dir;
  DesktopAppDouble app(dir.path());
  // A grant last used exactly 30 days before now is dead and dropped; one used a millisecond later
  // stays. The drop happens only in memory, so the file keeps both.
  app.write_grants({grant_for("dead", "Codex", kNow - 30 * kDay),
                    grant_for("alive", "Codex", kNow - 30 * kDay + 1)});
  const std::string before = testing::read_file(app.grants_path());
  auto file = load_grants(dir.path(), fixed_clock(kNow));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->grants.size(), 1u);
  EXPECT_EQ(file->grants[0].id, "alive");
  EXPECT_EQ(testing::read_file(app.grants_path()), before);

  // Upper case finds the grant through its normalized label: one grant, and no authorization
  // needed.
  auto status = auth_status_for_config(dir.path(), client("CODEX"), fixed_clock(kNow));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (BrokerAuthStatus{std::nullopt, 1, false}));
}

// The lock file is created only by a rewrite, so its existence shows whether touch wrote. An age
// of exactly one hour does not rewrite; one millisecond more does.
TEST(GrantStore, TouchRewritesOnlyWhenLastUseIsMoreThanAnHourOld) {
  struct Case {
    const char* what;
    std::uint64_t age;
    bool written;
  };
  const Case cases[] = {
      {"exactly one hour", kHour, false},
      {"one hour and a millisecond", kHour + 1, true},
      {"used in the future", 0, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    DesktopAppDouble app(dir.path());
    // An age of 0 stands for a last use five hours ahead of the clock. That is not older than an
    // hour, so it is not rewritten.
    const std::uint64_t last_used = c.age == 0 ? kNow + kHour * 5 : kNow - c.age;
    app.write_grants({grant_for("g", "Codex", last_used)});
    ASSERT_TRUE(touch_last_used(dir.path(), "codex", fixed_clock(kNow))) << c.what;
    EXPECT_EQ(fs::exists(dir / "broker-grants.lock"), c.written) << c.what;
    const auto stored = app.read_grants()["grants"][0]["lastUsedAtUnixMs"].get<std::uint64_t>();
    EXPECT_EQ(stored, c.written ? static_cast<std::uint64_t>(kNow) : last_used) << c.what;
  }
}

// The stored file has a schemaVersion, an unknown top-level key and an unknown key on every grant.
// One rewrite by touch shows what survives.
TEST(GrantStore, RewriteDropsDeadGrantsAndUnknownKeysButKeepsBlockedOnesAndTheSchema) {
  TempDir dir;
  DesktopAppDouble app(dir.path());
  auto blocked = grant_for("blocked", "Claude", 1);
  blocked.blocked = true;
  blocked.blocked_at_unix_ms = 2;
  auto stale = grant_for("stale", "Codex", kNow - 2 * kHour);
  stale.recent_days = 7;
  auto other_client = grant_for("other", "Gemini", kNow - 2 * kHour);
  nlohmann::ordered_json file = {{"schemaVersion", 3}, {"appOnly", {{"x", 1}}}};
  file["grants"] = nlohmann::ordered_json::array();
  // The dead grant has a last use of 0, more than 30 days back. The blocked grant is just as old
  // but stays because it is blocked.
  for (const auto& grant : {blocked, grant_for("dead", "Codex", 0), stale, other_client}) {
    auto json = DesktopAppDouble::grant_json(grant);
    json["appNote"] = "kept by the app only";
    file["grants"].push_back(json);
  }
  testing::write_file(app.grants_path(), file.dump());

  ASSERT_TRUE(touch_last_used(dir.path(), "codex", fixed_clock(kNow)));

  auto expected_stale = DesktopAppDouble::grant_json(stale);
  expected_stale["lastUsedAtUnixMs"] = kNow;
  // The expected file keeps schemaVersion and the blocked, touched and untouched grants in order.
  // It drops appOnly, appNote and the dead grant, and is printed with a two-space indent.
  nlohmann::ordered_json expected = {{"schemaVersion", 3}};
  expected["grants"] = {DesktopAppDouble::grant_json(blocked), expected_stale,
                        DesktopAppDouble::grant_json(other_client)};
  EXPECT_EQ(testing::read_file(app.grants_path()), expected.dump(2));
  struct stat info {};
  ASSERT_EQ(::stat(app.grants_path().c_str(), &info), 0);
  // The rewritten file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(GrantStore, BlockingAndUnblockingChangeOnlyWhatDiffers) {
  struct Case {
    const char* what;
    bool stored_blocked;
    std::uint64_t stored_last_used;
    std::string label;  // as given to set_client_blocked
    bool block;
    bool changed;
    bool blocked_after;
    std::optional<std::uint64_t> blocked_at_after;
    std::uint64_t last_used_after;
  };
  constexpr std::uint64_t now = kNow;
  // Blocking stamps blocked_at with now and leaves last use alone. An already blocked grant keeps
  // its stamp of 7 and reports no change. Unblocking clears the stamp and sets last use to now, so
  // a grant unused for 90 days is not at once past the 30-day limit seen in
  // LoadDropsDeadGrantsInMemoryOnly.
  const Case cases[] = {
      {"block", false, now - kHour, "Codex", true, true, true, now, now - kHour},
      {"block by a label that normalizes the same", false, now, " CODEX\t", true, true, true, now,
       now},
      {"already blocked", true, now - kHour, "codex", true, false, true, 7, now - kHour},
      {"unblock a grant unused for 90 days", true, now - 90 * kDay, "CODEX", false, true, false,
       std::nullopt, now},
      {"another client", false, now, "claude", true, false, false, std::nullopt, now},
  };
  for (const auto& c : cases) {
    TempDir dir;
    DesktopAppDouble app(dir.path());
    auto grant = grant_for("g", "Codex", c.stored_last_used);
    grant.blocked = c.stored_blocked;
    if (c.stored_blocked) grant.blocked_at_unix_ms = 7;
    app.write_grants({grant});
    auto changed = set_client_blocked(dir.path(), c.label, c.block, fixed_clock(kNow));
    ASSERT_TRUE(changed) << c.what;
    EXPECT_EQ(*changed, c.changed) << c.what;
    auto file = read_grants_file(dir.path());
    ASSERT_TRUE(file) << c.what;
    ASSERT_EQ(file->grants.size(), 1u) << c.what;
    EXPECT_EQ(file->grants[0].blocked, c.blocked_after) << c.what;
    EXPECT_EQ(file->grants[0].blocked_at_unix_ms, c.blocked_at_after) << c.what;
    EXPECT_EQ(file->grants[0].last_used_at_unix_ms, c.last_used_after) << c.what;
  }
  // A label that normalizes to nothing reports no change and takes no lock.
  TempDir invalid;
  auto refused = set_client_blocked(invalid.path(), "-__-", true, fixed_clock(kNow));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  EXPECT_FALSE(fs::exists(invalid / "broker-grants.lock"));

  TempDir empty;
  // With no grants file there is nothing to block, and no file is created.
  auto nothing = set_client_blocked(empty.path(), "codex", true, fixed_clock(kNow));
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  EXPECT_FALSE(fs::exists(empty / "broker-grants.json"));
}

TEST(GrantStore, ClockBeforeEpochCountsEveryUnblockedGrantAsJustUsed) {
  TempDir dir;
  DesktopAppDouble app(dir.path());
  app.write_grants({grant_for("g", "Codex", kNow)});
  const BrokerClock before_epoch = fixed_clock(-5'000);
  // A clock 5 seconds before the epoch still finds the grant active, and touch writes nothing,
  // since no lock file appears.
  auto grant = active_grant_for_identity(dir.path(), client("codex"), before_epoch);
  ASSERT_TRUE(grant);
  ASSERT_TRUE(*grant);
  EXPECT_EQ((*grant)->id, "g");
  ASSERT_TRUE(touch_last_used(dir.path(), "codex", before_epoch));
  EXPECT_FALSE(fs::exists(dir / "broker-grants.lock"));
}

}  // namespace
}  // namespace zarvo
