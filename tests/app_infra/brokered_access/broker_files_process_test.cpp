// The broker's files under real concurrent processes: audit appends that all land (or are dropped
// by the limit's rule, never lost to a race), refreshes that never undo a block, and a grant the
// desktop app adds while the broker rewrites the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app_infra/brokered_access/audit_log.h"
#include "app_infra/brokered_access/broker_test_clock.h"
#include "app_infra/brokered_access/child_processes.h"
#include "app_infra/brokered_access/grant_store.h"
#include "fixtures/desktop_app_double.h"
#include "support/temp_dir.h"
#include "support/test_names.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using testing::AppGrant;
using testing::AuditRecord;
using testing::DesktopAppDouble;
using testing::fixed_clock;
using testing::TempDir;

// Number of processes that append at once; each appends one event with its own stamp.
constexpr int kAppenders = 32;
// Far above the seeded stamps 0 to 499, so stamps() can tell appended events from initial ones by
// this threshold alone.
constexpr std::int64_t kAppendedAt = 1'000'000'000'000;
// One hour in milliseconds.
constexpr std::uint64_t kHour = 3'600'000;

// Process `index` appends one event for client "client <index>", stamped kAppendedAt + index.
bool append_as_process(const fs::path& dir, int index, std::string_view outcome) {
  // When the identity cannot be created, the append counts as a failure.
  auto identity = BrokerClientIdentity::create("client " + std::to_string(index),
                                               BrokerClientIdentitySource::Explicit);
  return identity && audit_result(dir, std::nullopt, *identity, "search", 0, outcome,
                                  fixed_clock(kAppendedAt + index));
}

// The initial events stamped 0 .. 499, "denied" where `denied(stamp)` holds.
template <class Denied>
std::vector<AuditRecord> full_log(Denied denied) {
  // Seeds 500 events; the full-log test expects the log to stay at 500 after 32 appends, so 32
  // initial events must go.
  std::vector<AuditRecord> events;
  for (std::uint64_t i = 0; i < 500; ++i) {
    events.push_back(AuditRecord{"app", "app", "explicit", "search", i, 0, "none", std::nullopt,
                                 denied(i) ? "denied" : "success"});
  }
  return events;
}

// Returns, in file order, the stamps on one side of kAppendedAt: appended ones when `appended` is
// true, initial ones otherwise.
std::vector<std::uint64_t> stamps(const std::vector<AuditRecord>& events, bool appended) {
  std::vector<std::uint64_t> out;
  for (const auto& event : events) {
    if ((event.timestamp_unix_ms >= static_cast<std::uint64_t>(kAppendedAt)) == appended) {
      out.push_back(event.timestamp_unix_ms);
    }
  }
  return out;
}

// The expected appended stamps, sorted: kAppendedAt through kAppendedAt + 31.
std::vector<std::uint64_t> all_appended_stamps() {
  std::vector<std::uint64_t> out;
  for (int i = 0; i < kAppenders; ++i) out.push_back(kAppendedAt + i);
  return out;
}

TEST(BrokerFilesAcrossProcesses, ConcurrentAuditAppendsBelowTheLimitAreAllKept) {
  TempDir dir;
  const int failed = testing::run_together(kAppenders, [&](int i) {
    return append_as_process(dir.path(), i, i % 2 == 0 ? "success" : "denied");
  });
  ASSERT_EQ(failed, 0);
  auto events = DesktopAppDouble(dir.path()).read_audit_events();
  auto appended = stamps(events, true);
  // Sorted because the order in which the racing processes land is not fixed.
  std::sort(appended.begin(), appended.end());
  EXPECT_EQ(appended, all_appended_stamps());
  // The log starts empty, so every event was appended; each stamp's offset must name the same
  // process's client, showing no record was torn or mixed.
  for (const auto& event : events) {
    EXPECT_EQ(event.tool_identity,
              "client " + std::to_string(event.timestamp_unix_ms - kAppendedAt));
  }
}

struct FullLogCase {
  const char* label;
  bool (*initially_denied)(std::uint64_t stamp);
  bool appended_refusals;  // every other appended event is "denied"
  // Returns the initial stamps that are expected to be dropped.
  std::vector<std::uint64_t> (*dropped)();
};

// Lets gtest print a case by its label.
void PrintTo(const FullLogCase& c, std::ostream* out) { *out << c.label; }

const FullLogCase kFullLogCases[] = {
    // 42 old refusals: each of the 32 appends takes the oldest one left, whatever the order.
    {"mixed outcomes, enough old refusals", [](std::uint64_t i) { return i % 12 == 5; }, true,
     [] {
       std::vector<std::uint64_t> out;
       // Refusals are 5, 17, 29 and so on; the first 32 run from 5 to 5 + 31 × 12 = 377.
       for (std::uint64_t i = 5; out.size() < kAppenders; i += 12) out.push_back(i);
       return out;
     }},
    // 10 old refusals go first, then the 22 oldest events of the rest.
    {"too few refusals, the oldest go next", [](std::uint64_t i) { return i % 50 == 7; }, false,
     [] {
       std::vector<std::uint64_t> out;
       // Refusals at 7, 57, ..., 457: ten of them.
       for (std::uint64_t i = 7; i < 500; i += 50) out.push_back(i);
       // The 22 oldest of the rest are 0 to 22 with 7 skipped.
       for (std::uint64_t i = 0; out.size() < kAppenders; ++i) {
         if (i % 50 != 7) out.push_back(i);
       }
       return out;
     }},
};

class BrokerFilesAcrossProcessesFullLog : public ::testing::TestWithParam<FullLogCase> {};

TEST_P(BrokerFilesAcrossProcessesFullLog, ConcurrentAppendsDropTheOldestRefusalsFirst) {
  const FullLogCase& c = GetParam();
  TempDir dir;
  DesktopAppDouble app(dir.path());
  app.write_audit_events(full_log(c.initially_denied));
  const int failed = testing::run_together(kAppenders, [&](int i) {
    return append_as_process(dir.path(), i,
                             c.appended_refusals && i % 2 == 1 ? "denied" : "success");
  });
  ASSERT_EQ(failed, 0);
  const auto events = app.read_audit_events();
  ASSERT_EQ(events.size(), 500u);
  std::vector<std::uint64_t> kept_initial;
  const auto dropped = c.dropped();
  for (std::uint64_t i = 0; i < 500; ++i) {
    if (std::find(dropped.begin(), dropped.end(), i) == dropped.end()) kept_initial.push_back(i);
  }
  // The kept initial events keep their original order.
  EXPECT_EQ(stamps(events, false), kept_initial);
  auto appended = stamps(events, true);
  std::sort(appended.begin(), appended.end());
  EXPECT_EQ(appended, all_appended_stamps());
  // Appended events follow every initial one.
  EXPECT_EQ(events[kept_initial.size()].timestamp_unix_ms >= kAppendedAt, true);
}

// test_name turns each label into a valid test name.
INSTANTIATE_TEST_SUITE_P(Each, BrokerFilesAcrossProcessesFullLog,
                         ::testing::ValuesIn(kFullLogCases),
                         [](const auto& info) { return testing::test_name(info.param.label); });

AppGrant grant_for(std::string id, std::string label, std::string normalized,
                   std::uint64_t last_used) {
  AppGrant grant;
  grant.id = std::move(id);
  grant.label = std::move(label);
  grant.normalized_label = std::move(normalized);
  grant.created_at_unix_ms = 1;
  grant.last_used_at_unix_ms = last_used;
  return grant;
}

TEST(BrokerFilesAcrossProcesses, RefreshesRacingABlockNeverUndoIt) {
  constexpr std::int64_t kStart = 2'000'000'000'000;
  TempDir dir;
  DesktopAppDouble app(dir.path());
  // Codex was last used ten hours before kStart; the other grant was used at kStart.
  app.write_grants({grant_for("codex", "Codex", "codex", kStart - 10 * kHour),
                    grant_for("other", "Gemini", "gemini", kStart)});
  constexpr int kTouchers = 16;
  const int failed = testing::run_together(kTouchers + 1, [&](int i) {
    if (i == kTouchers) {
      // Process 16 blocks Codex; it succeeds only when the call succeeds and yields true.
      auto blocked = set_client_blocked(dir.path(), "Codex", true, fixed_clock(kStart));
      return blocked && *blocked;
    }
    // Each refresher comes back four times, two hours apart, so every attempt is due.
    for (int round = 0; round < 4; ++round) {
      // Every touch time falls after kStart: i = 0, round 0 gives kStart + 2 h, and i = 15, round
      // 3 gives kStart + 128 h.
      const std::int64_t now = kStart + (i * 4 + round + 1) * 2 * static_cast<std::int64_t>(kHour);
      if (!touch_last_used(dir.path(), "codex", fixed_clock(now))) return false;
    }
    return true;
  });
  ASSERT_EQ(failed, 0);
  auto file = read_grants_file(dir.path());
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_EQ(file->grants.size(), 2u);
  EXPECT_TRUE(file->grants[0].blocked);
  // The block survives every later touch and keeps its time of kStart.
  EXPECT_EQ(file->grants[0].blocked_at_unix_ms, static_cast<std::uint64_t>(kStart));
  EXPECT_FALSE(file->grants[1].blocked);
  // Touches name only "codex", so the other grant's last use stays at kStart.
  EXPECT_EQ(file->grants[1].last_used_at_unix_ms, static_cast<std::uint64_t>(kStart));
}

TEST(BrokerFilesAcrossProcesses, GrantAddedByTheAppWhileARefreshWaitsForTheLockIsKept) {
  constexpr std::int64_t kNow = 3'000'000'000'000;
  TempDir dir;
  DesktopAppDouble app(dir.path());
  app.write_grants({grant_for("codex", "Codex", "codex", kNow - 2 * kHour)});
  // The app writes to go to start the refresher; the refresher writes to ready once it has read
  // the grants.
  int go[2];
  int ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);

  // The refresher reads the grants without the lock, tells the app it has done so when it next
  // reads the clock, then waits for the lock that the app holds.
  const pid_t refresher = testing::fork_child([&] {
    char byte = 0;
    // Exits with 3 when the start byte never arrives.
    if (::read(go[0], &byte, 1) != 1) return 3;
    // Held behind a shared_ptr so every copy of the clock shares one count.
    auto reads = std::make_shared<int>(0);
    const BrokerClock clock = [reads, fd = ready[1]] {
      if (++*reads == 2) static_cast<void>(::write(fd, "r", 1));
      return testing::at_unix_ms(kNow);
    };
    return touch_last_used(dir.path(), "codex", clock) ? 0 : 1;
  });
  // add_grant runs this callback while holding the lock: it starts the refresher and waits until
  // the refresher has read the file, which therefore cannot yet hold the new grant.
  app.add_grant(grant_for("new", "Claude", "claude", kNow), [&] {
    char byte = 'g';
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  });
  const int status = testing::wait_child(refresher);
  for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto file = read_grants_file(dir.path());
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_EQ(file->grants.size(), 2u);
  EXPECT_EQ(file->grants[0].id, "codex");
  // Both the refresh (last use moved from kNow − 2 h to kNow) and the app's new grant survive.
  EXPECT_EQ(file->grants[0].last_used_at_unix_ms, static_cast<std::uint64_t>(kNow));
  EXPECT_EQ(file->grants[1].id, "new");
}

}  // namespace
}  // namespace zarvo
