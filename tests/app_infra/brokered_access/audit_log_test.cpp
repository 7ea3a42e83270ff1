// Appending audit events on disk: the first append, unreadable files and their quarantine, what
// each event records, and the limit.
#include "app_infra/brokered_access/audit_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_infra/brokered_access/broker_test_clock.h"
#include "fixtures/desktop_app_double.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using testing::AuditRecord;
using testing::DesktopAppDouble;
using testing::fixed_clock;
using testing::TempDir;

// Fixed clock reading in milliseconds; every event appended through `append` carries it as its
// timestamp.
constexpr std::int64_t kNow = 1'700'000'000'000;

BrokerClientIdentity client(std::string_view label) {
  return *BrokerClientIdentity::create(label, BrokerClientIdentitySource::Inferred);
}

// Records one event for client "Claude_Code" (inferred source), command "timeline" and result
// count 3. With no grant the event gets scope class "none" and a null grant id.
AppResult<void> append(const fs::path& dir, std::string_view outcome,
                       const std::optional<BrokerGrant>& grant = std::nullopt) {
  return audit_result(dir, grant, client("Claude_Code"), "timeline", 3, outcome, fixed_clock(kNow));
}

// The missing parent directories are created on the first append, and a lock file is left beside
// the log. The grant scopes map to classes: RecentDays to "time_scoped", AllRetainedHistory to
// "all_retained_history", and no grant to "none".
TEST(AuditLog, FirstAppendCreatesDirectoryFileAndLock) {
  TempDir dir;
  const fs::path config = dir / "missing" / "config";
  BrokerGrant week{.id = "g-7", .scope = BrokerGrantScope::RecentDays{7}};
  BrokerGrant all{.id = "g-all", .scope = BrokerGrantScope::AllRetainedHistory{}};
  ASSERT_TRUE(append(config, "success", week));
  ASSERT_TRUE(append(config, "scope_rejected", all));
  ASSERT_TRUE(append(config, "denied"));
  EXPECT_TRUE(fs::exists(config / "broker-audit.lock"));

  DesktopAppDouble app(config);
  EXPECT_EQ(app.read_audit_schema_version(), 1u);
  const auto event = [](std::string scope, std::optional<std::string> grant, std::string outcome) {
    return AuditRecord{"Claude_Code",    "claude code",    "inferred",        "timeline", kNow, 3,
                       std::move(scope), std::move(grant), std::move(outcome)};
  };
  EXPECT_EQ(app.read_audit_events(),
            (std::vector<AuditRecord>{event("time_scoped", "g-7", "success"),
                                      event("all_retained_history", "g-all", "scope_rejected"),
                                      event("none", std::nullopt, "denied")}));
}

// An empty file fails to load, and the next append moves it to broker-audit.json.corrupt and
// starts a log holding only the new event. A second unreadable file does not replace the first
// quarantine, which still holds "", yet the log restarts again with one event.
TEST(AuditLog, UnreadableFileIsQuarantinedOnceAndTheLogStartsAfresh) {
  TempDir dir;
  DesktopAppDouble app(dir.path());
  testing::write_file(app.audit_path(), "");
  EXPECT_FALSE(load_audit_events(dir.path()));
  ASSERT_TRUE(append(dir.path(), "success"));
  EXPECT_EQ(testing::read_file(dir / "broker-audit.json.corrupt"), "");
  ASSERT_EQ(app.read_audit_events().size(), 1u);

  testing::write_file(app.audit_path(), R"({"events":[{"identitySource":"robot"}]})");
  ASSERT_TRUE(append(dir.path(), "denied"));
  EXPECT_EQ(testing::read_file(dir / "broker-audit.json.corrupt"), "");
  const auto events = app.read_audit_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].outcome, "denied");
}

// The file left by another writer is rewritten on append: schema version 0 becomes 1, the unknown
// keys "note" and "extra" are gone, and the empty normalized identity is refilled ("Gemini-CLI"
// becomes "gemini cli") with source "defaulted".
TEST(AuditLog, EventsReadFromOtherWritersAreRepairedAndUnknownKeysDropped) {
  TempDir dir;
  DesktopAppDouble app(dir.path());
  testing::write_file(app.audit_path(), R"({"schemaVersion":0,"note":"x","events":[
    {"toolIdentity":"Gemini-CLI","normalizedToolIdentity":"","commandType":"search",
     "timestampUnixMs":1,"resultCount":0,"scopeClass":"none","extra":true}]})");
  ASSERT_TRUE(append(dir.path(), "success"));
  EXPECT_EQ(app.read_audit_schema_version(), 1u);
  const auto events = app.read_audit_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (AuditRecord{"Gemini-CLI", "gemini cli", "defaulted", "search", 1, 0, "none",
                                    std::nullopt, std::nullopt}));
  EXPECT_EQ(testing::read_file(app.audit_path()).find("extra"), std::string::npos);
}

// 500 events with only stamp 299 refused. Appending a refusal drops stamp 299, so index 299 now
// holds stamp 300, stamp 0 survives at the front, and the new refusal at kNow is last.
TEST(AuditLog, AppendToAFullFileKeepsTheLimit) {
  TempDir dir;
  DesktopAppDouble app(dir.path());
  std::vector<AuditRecord> events;
  for (std::uint64_t i = 0; i < 500; ++i) {
    events.push_back(AuditRecord{"Codex", "codex", "env", "search", i, 1, "time_scoped", "g",
                                 i == 299 ? "denied" : "success"});
  }
  app.write_audit_events(events);
  ASSERT_TRUE(append(dir.path(), "denied"));
  const auto after = app.read_audit_events();
  ASSERT_EQ(after.size(), 500u);
  EXPECT_EQ(after.front().timestamp_unix_ms, 0u);
  EXPECT_EQ(after[299].timestamp_unix_ms, 300u);
  EXPECT_EQ(after.back().timestamp_unix_ms, static_cast<std::uint64_t>(kNow));
  EXPECT_EQ(after.back().outcome, "denied");
}

// A non-empty directory at the temporary path blocks the write. The append must report an Io error
// and leave the live file byte-for-byte as it was.
TEST(AuditLog, WriteFailureIsReturnedAndLeavesThePreviousFile) {
  TempDir dir;
  ASSERT_TRUE(append(dir.path(), "success"));
  const std::string before = testing::read_file(dir / "broker-audit.json");
  fs::create_directories(dir / "broker-audit.json.tmp" / "blocker");
  auto failed = append(dir.path(), "success");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), AppInfraError::Kind::Io);
  EXPECT_EQ(testing::read_file(dir / "broker-audit.json"), before);
}

}  // namespace
}  // namespace zarvo
