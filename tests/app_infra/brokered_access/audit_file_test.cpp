// The audit file's format and the drop rule of a full file.
#include "app_infra/brokered_access/audit_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvo {
namespace {

// Every event shares the same identity, command and scope, so only the timestamp and outcome vary;
// the drop test uses the timestamp as each event's identifier.
BrokerAuditEvent event_of(std::uint64_t timestamp, std::optional<std::string> outcome) {
  return BrokerAuditEvent{.tool_identity = "Codex",
                          .normalized_tool_identity = "codex",
                          .command_type = "search",
                          .timestamp_unix_ms = timestamp,
                          .scope_class = "none",
                          .outcome = std::move(outcome)};
}

// `count` events stamped 0 .. count - 1, "denied" at the given stamps, "success" elsewhere.
std::vector<BrokerAuditEvent> events_denied_at(std::size_t count,
                                               const std::vector<std::uint64_t>& denied) {
  std::vector<BrokerAuditEvent> events;
  for (std::uint64_t i = 0; i < count; ++i) {
    // A stamp is refused when it appears anywhere in `denied`. Stamps at or above `count` never
    // match, so they have no effect.
    const bool refusal = std::find(denied.begin(), denied.end(), i) != denied.end();
    events.push_back(event_of(i, refusal ? "denied" : "success"));
  }
  return events;
}

std::vector<std::uint64_t> stamps_of(const std::vector<BrokerAuditEvent>& events) {
  std::vector<std::uint64_t> stamps;
  for (const auto& event : events) stamps.push_back(event.timestamp_unix_ms);
  return stamps;
}

std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t end) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = first; i < end; ++i) out.push_back(i);
  return out;
}

// Each case names the stamps that must vanish. The expected survivors are the input stamps minus
// those, kept in input order, so the test also checks that dropping keeps the order of what
// remains. The cases show the limit in action: 501 events lose exactly one and 500 lose none.
TEST(AuditFile, FullFileDropsTheOldestRefusalsFirstThenTheOldest) {
  struct Case {
    const char* what;
    std::vector<BrokerAuditEvent> events;  // the last one is the appended event
    std::vector<std::uint64_t> dropped;
  };
  // Worked numbers: 601 events with stamps 100..149 refused. All 50 refusals go first and then
  // stamps 0..50, the oldest 51. That removes 101 events and leaves 500.
  std::vector<std::uint64_t> fifty_denied = range(100, 150);
  auto six_hundred = events_denied_at(601, fifty_denied);
  std::vector<std::uint64_t> six_hundred_dropped = fifty_denied;
  for (std::uint64_t i : range(0, 51)) six_hundred_dropped.push_back(i);
  // Only the appended event, stamp 500, is refused. The expectation still drops stamp 0, so the
  // appended event is never chosen as the refusal to drop.
  auto only_new_denied = events_denied_at(501, {500});
  const Case cases[] = {
      {"none denied: the oldest goes", events_denied_at(501, {}), {0}},
      {"the oldest refusal goes, not the oldest event", events_denied_at(501, {299, 350}), {299}},
      {"600 edited events with 50 refusals, then the oldest 51", six_hundred, six_hundred_dropped},
      {"the appended refusal stays even when it is the only one", only_new_denied, {0}},
      {"null outcomes count as not denied",
       [] {
         // Event 0 is older but has a null outcome. Event 1 is the only refusal, so expecting {1}
         // shows that null is not treated as "denied" and that a refusal is dropped ahead of an
         // older event.
         auto events = events_denied_at(501, {});
         events[0].outcome.reset();
         events[1].outcome = "denied";
         return events;
       }(),
       {1}},
      {"below the limit nothing goes", events_denied_at(500, {1, 2}), {}},
  };
  for (const auto& c : cases) {
    auto events = c.events;
    std::vector<std::uint64_t> expected;
    for (auto stamp : stamps_of(c.events)) {
      if (std::find(c.dropped.begin(), c.dropped.end(), stamp) == c.dropped.end()) {
        expected.push_back(stamp);
      }
    }
    drop_excess_audit_events(events);
    EXPECT_EQ(stamps_of(events), expected) << c.what;
    // Checked for every case, including the one below the limit, where nothing is dropped.
    EXPECT_LE(events.size(), kAuditEventLimit) << c.what;
  }
}

TEST(AuditFile, ReaderToleratesUnknownKeysAndRefusesWhatTheBrokerCannotTrust) {
  const std::string minimal =
      R"({"toolIdentity":"Codex","commandType":"search","timestampUnixMs":5,"resultCount":2,"scopeClass":"none"})";
  // The minimal event omits the schema version, normalized identity, identity source, grant and
  // outcome, and the document carries an unknown "extra" key. The reader must fill the defaults
  // checked below and ignore the unknown key.
  auto read = parse_audit_file(R"({"extra":[1],"events":[)" + minimal + "]}");
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->schema_version, 1u);
  ASSERT_EQ(read->events.size(), 1u);
  EXPECT_EQ(read->events[0].identity_source, BrokerClientIdentitySource::Defaulted);
  EXPECT_EQ(read->events[0].normalized_tool_identity, "");
  EXPECT_EQ(read->events[0].grant_id, std::nullopt);
  EXPECT_EQ(read->events[0].outcome, std::nullopt);

  struct Case {
    std::string text;
    std::string message;
  };
  // Messages are compared verbatim, column included: empty text fails at column 0 and two spaces
  // at column 2. A wrongly typed or unknown value is reported at that token even when required
  // fields are also missing from the same object.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {R"({"schemaVersion":1})", "missing field `events` at line 1 column 19"},
      {R"({"events":[{"toolIdentity":"a"}]})", "missing field `commandType` at line 1 column 31"},
      {R"({"events":[],"events":[]})", "duplicate field `events` at line 1 column 22"},
      {R"({"events":[{"resultCount":-2}]})",
       "invalid value: integer `-2`, expected u32 at line 1 column 28"},
      {R"({"events":[{"identitySource":"agent"}]})",
       "unknown variant `agent`, expected one of `explicit`, `env`, `inferred`, `defaulted` at "
       "line 1 column 36"},
      {R"({"events":[{"grantId":7}]})",
       "invalid type: integer `7`, expected a string at line 1 column 23"},
  };
  for (const auto& c : cases) {
    auto file = parse_audit_file(c.text);
    ASSERT_FALSE(file) << c.text;
    EXPECT_EQ(file.error().to_string(), c.message) << c.text;
  }
}

// Only a normalized identity that is exactly empty is rebuilt from tool_identity. "Claude_Code"
// becomes "claude code", "---" normalizes to nothing and falls back to "zarvo cli", and "  " is
// kept as it is. Schema version 0 is raised to 1.
TEST(AuditFile, RepairFillsOnlyExactlyEmptyNormalizedIdentities) {
  BrokerAuditFile file{0, {event_of(1, "success"), event_of(2, "success"), event_of(3, "denied")}};
  file.events[0].tool_identity = "Claude_Code";
  file.events[0].normalized_tool_identity = "";
  file.events[1].normalized_tool_identity = "  ";
  file.events[2].tool_identity = "---";
  file.events[2].normalized_tool_identity = "";
  repair_audit_file(file);
  EXPECT_EQ(file.schema_version, 1u);
  EXPECT_EQ(file.events[0].normalized_tool_identity, "claude code");
  EXPECT_EQ(file.events[1].normalized_tool_identity, "  ");
  EXPECT_EQ(file.events[2].normalized_tool_identity, "zarvo cli");
}

// event_of sets neither identity source nor result count, so the written text shows their
// defaults, "defaulted" and 0. A null outcome is still written as an explicit key, and the text is
// two-space indented with no trailing newline.
TEST(AuditFile, WrittenEventsCarryAllNineKeysWithNulls) {
  BrokerAuditFile file{2, {event_of(7, std::nullopt)}};
  file.events[0].grant_id = "g-1";
  auto text = serialize_audit_file(file);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "schemaVersion": 2,
  "events": [
    {
      "toolIdentity": "Codex",
      "normalizedToolIdentity": "codex",
      "identitySource": "defaulted",
      "commandType": "search",
      "timestampUnixMs": 7,
      "resultCount": 0,
      "scopeClass": "none",
      "grantId": "g-1",
      "outcome": null
    }
  ]
})");
  // The round trip must keep schema version 2, so parsing does not rewrite a version that is
  // already set.
  auto back = parse_audit_file(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, file);
}

}  // namespace
}  // namespace zarvo
