// The grants file's format: what the reader accepts from the desktop app, its exact refusals,
// the repair of labels, the text written back, and the rules on grant age and client matching.
#include "app_infra/brokered_access/grants_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace zarvo {
namespace {

// A grant with only the keys that must be present.
const std::string kMinimalGrant =
    R"({"id":"g1","label":"Codex","createdAtUnixMs":5,"scope":"all_retained_history"})";

// Wraps one grant's JSON text in a file object that states schemaVersion 1 and holds only that
// grant.
std::string file_with_grant(const std::string& grant) {
  return R"({"schemaVersion":1,"grants":[)" + grant + "]}";
}

// kMinimalGrant with `key` set to `value` (a JSON text) as a further member.
std::string grant_with(const std::string& key, const std::string& value) {
  // Drops the closing brace of kMinimalGrant and appends the member. Passing a key the minimal
  // grant already has, such as label, therefore yields a grant with that key twice.
  return file_with_grant(kMinimalGrant.substr(0, kMinimalGrant.size() - 1) + ",\"" + key +
                         "\":" + value + "}");
}

// A grant with the required keys and this scope (a JSON text).
std::string grant_scoped(const std::string& scope) {
  // Unlike grant_with, this does not start from kMinimalGrant, so the scope text replaces the
  // string scope rather than adding a second one.
  return file_with_grant(R"({"id":"g","label":"L","createdAtUnixMs":1,"scope":)" + scope + "}");
}

// Nothing here calls repair_grant_file. The file lacks schemaVersion yet reads as 1, the absent
// normalizedLabel reads as "zarvo cli" with a Defaulted source, and the empty id is kept as it
// stands. Unknown keys are skipped at both levels whatever their value, whether a nested object or
// a null.
TEST(GrantsFile, AbsentKeysTakeTheirDefaultsAndUnknownKeysAreSkipped) {
  auto file = parse_grant_file(R"({"future":{"a":[1,2]},"grants":[
      {"id":"","label":"Codex","createdAtUnixMs":5,"scope":"all_retained_history","x":null}]})");
  ASSERT_TRUE(file) << file.error().to_string();
  EXPECT_EQ(file->schema_version, 1u);
  ASSERT_EQ(file->grants.size(), 1u);
  const BrokerGrant& grant = file->grants[0];
  EXPECT_EQ(grant.id, "");
  EXPECT_EQ(grant.normalized_label, "zarvo cli");
  EXPECT_EQ(grant.identity_source, BrokerClientIdentitySource::Defaulted);
  EXPECT_EQ(grant.created_at_unix_ms, 5u);
  EXPECT_EQ(grant.last_used_at_unix_ms, 0u);
  EXPECT_TRUE(grant.scope.is_all_retained_history());
  EXPECT_FALSE(grant.blocked);
  EXPECT_EQ(grant.blocked_at_unix_ms, std::nullopt);
}

// Each case moves one part away from the plain string and map forms, then checks only the scope
// and identity source that come out.
TEST(GrantsFile, EveryAcceptedFormOfScopeSourceAndRecordReads) {
  struct Case {
    const char* what;
    std::string text;
    BrokerGrantScope scope;
    BrokerClientIdentitySource source;
  };
  using Days = BrokerGrantScope::RecentDays;
  using All = BrokerGrantScope::AllRetainedHistory;
  // The array forms take members by position. The file array is [schemaVersion, grants], and the
  // grant array runs id, label, normalizedLabel, identitySource, createdAtUnixMs,
  // lastUsedAtUnixMs, scope, blocked, blockedAtUnixMs, the same order the writer uses, so
  // "inferred" is the source, 30 the days and 9 the blocked time. The one-element days array
  // reaches 4294967295, the largest u32, while the refusals below show 4294967296 rejected.
  const Case cases[] = {
      {"unit variant as object", grant_scoped(R"({"all_retained_history":null})"), All{},
       BrokerClientIdentitySource::Defaulted},
      {"days with an extra key", grant_scoped(R"({"recent_days":{"days":7,"hours":3}})"), Days{7},
       BrokerClientIdentitySource::Defaulted},
      {"days as a one-element array", grant_scoped(R"({"recent_days":[4294967295]})"),
       Days{4294967295u}, BrokerClientIdentitySource::Defaulted},
      {"source as single-key object", grant_with("identitySource", R"({"env":null})"), All{},
       BrokerClientIdentitySource::Env},
      {"grant and file as arrays",
       R"([3,[["g","L","l","inferred",1,2,{"recent_days":{"days":30}},true,9]]])", Days{30},
       BrokerClientIdentitySource::Inferred},
  };
  for (const auto& c : cases) {
    auto file = parse_grant_file(c.text);
    ASSERT_TRUE(file) << c.what << ": " << file.error().to_string();
    ASSERT_EQ(file->grants.size(), 1u) << c.what;
    EXPECT_EQ(file->grants[0].scope, c.scope) << c.what;
    EXPECT_EQ(file->grants[0].identity_source, c.source) << c.what;
  }
}

// Messages are compared word for word through error().message, which carries no position. Each
// case breaks a single rule of an otherwise readable file.
TEST(GrantsFile, UnreadableFilesFailWithTheReadersMessage) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // A second key in the scope object and a number as identitySource both give only "expected
  // value". "[1]" fails because the file array needs exactly two elements, schemaVersion then
  // grants.
  const Case cases[] = {
      {"no grants key", R"({"schemaVersion":1})", "missing field `grants`"},
      {"grants key twice", R"({"grants":[],"grants":[]})", "duplicate field `grants`"},
      {"grant without id",
       file_with_grant(R"({"label":"L","createdAtUnixMs":1,"scope":"all_retained_history"})"),
       "missing field `id`"},
      {"grant without scope", file_with_grant(R"({"id":"g","label":"L","createdAtUnixMs":1})"),
       "missing field `scope`"},
      {"label given twice", grant_with("label", R"("again")"), "duplicate field `label`"},
      {"a text document", R"("grants")",
       "invalid type: string \"grants\", expected struct BrokerGrantFile"},
      {"file array without grants", "[1]",
       "invalid length 1, expected struct BrokerGrantFile with 2 elements"},
      {"grants not a list", R"({"grants":{}})", "invalid type: map, expected a sequence"},
      {"a grant that is a number", R"({"grants":[7]})",
       "invalid type: integer `7`, expected struct BrokerGrant"},
      {"fraction", grant_with("lastUsedAtUnixMs", "1.5"),
       "invalid type: floating point `1.5`, expected u64"},
      {"negative", grant_with("lastUsedAtUnixMs", "-1"),
       "invalid value: integer `-1`, expected u64"},
      {"time as text", grant_with("lastUsedAtUnixMs", R"("5")"),
       "invalid type: string \"5\", expected u64"},
      {"blocked time as a fraction", grant_with("blockedAtUnixMs", "2.5"),
       "invalid type: floating point `2.5`, expected u64"},
      {"schema version past 32 bits", R"({"schemaVersion":4294967296,"grants":[]})",
       "invalid value: integer `4294967296`, expected u32"},
      {"blocked as text", grant_with("blocked", R"("yes")"),
       "invalid type: string \"yes\", expected a boolean"},
      {"unknown source", grant_with("identitySource", R"("cli")"),
       "unknown variant `cli`, expected one of `explicit`, `env`, `inferred`, `defaulted`"},
      {"source as number", grant_with("identitySource", "1"), "expected value"},
      {"bare recent_days", grant_scoped(R"("recent_days")"),
       "invalid type: unit variant, expected struct variant"},
      {"unknown scope", grant_scoped(R"("forever")"),
       "unknown variant `forever`, expected `recent_days` or `all_retained_history`"},
      {"recent days without days", grant_scoped(R"({"recent_days":{}})"), "missing field `days`"},
      {"days past 32 bits", grant_scoped(R"({"recent_days":{"days":4294967296}})"),
       "invalid value: integer `4294967296`, expected u32"},
      {"recent days as a number", grant_scoped(R"({"recent_days":7})"),
       "invalid type: integer `7`, expected struct variant BrokerGrantScope::RecentDays"},
      {"scope object with a second key",
       grant_scoped(R"({"recent_days":{"days":1},"all_retained_history":null})"), "expected value"},
      {"all retained history carrying a value", grant_scoped(R"({"all_retained_history":1})"),
       "invalid type: integer `1`, expected unit"},
      {"text after the document", R"({"grants":[]} [])", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto file = parse_grant_file(c.text);
    ASSERT_FALSE(file) << c.what;
    EXPECT_EQ(file.error().message, c.message) << c.what;
  }
  // to_string appends the position. On the third line come four spaces, the brace, the four
  // characters of "id", the colon and a space, so the offending 1 sits at column 12.
  auto positioned = parse_grant_file("{\n  \"grants\": [\n    {\"id\": 1}\n  ]\n}");
  ASSERT_FALSE(positioned);
  EXPECT_EQ(positioned.error().to_string(),
            "invalid type: integer `1`, expected a string at line 3 column 12");
}

// Repair runs after parsing and rewrites the label and normalized label in place. A non-blank
// stored normalized label is kept even when it no longer matches the label.
TEST(GrantsFile, RepairCleansLabelsAndDerivesOnlyBlankNormalizedLabels) {
  struct Case {
    const char* what;
    std::string label;
    std::optional<std::string> normalized;  // nothing: the key is absent
    std::string repaired_label;
    std::string repaired_normalized;
  };
  // Traced: "My\tAgent" cleans to "My Agent" because the tab becomes a space, while "My-Agent"
  // stays. "my-agent" with an empty normalized label derives "my agent", lower case with the
  // hyphen turned into a space. A zero-width space is not blank, so it escapes the "zarvo CLI"
  // default yet cleans to an empty label, and its empty normalized label falls back to "zarvo
  // cli".
  const Case cases[] = {
      {"blank label becomes the default", " \t", "codex", "zarvo CLI", "codex"},
      {"label cleaned, stored normalized label kept as is", "My\tAgent", "My-Agent", "My Agent",
       "My-Agent"},
      {"empty normalized label derived from the label", "my-agent", "", "my-agent", "my agent"},
      {"blank normalized label derived too", "Codex", " ", "Codex", "codex"},
      {"invisible label is not blank and cleans to nothing", "\u200B", "", "", "zarvo cli"},
      {"absent normalized label belongs to the default client", "Other", std::nullopt, "Other",
       "zarvo cli"},
  };
  for (const auto& c : cases) {
    // ordered_json keeps the keys in insertion order, and dump() escapes the tab, so every label
    // reaches the reader as valid JSON.
    nlohmann::ordered_json grant = {
        {"id", "g"}, {"label", c.label}, {"createdAtUnixMs", 1}, {"scope", "all_retained_history"}};
    // Leaving the key out differs from an empty value. The reader already fills an absent key with
    // "zarvo cli", which is not blank, so repair keeps it even for the label "Other".
    if (c.normalized) grant["normalizedLabel"] = *c.normalized;
    auto file = parse_grant_file(file_with_grant(grant.dump()));
    ASSERT_TRUE(file) << c.what;
    repair_grant_file(*file);
    EXPECT_EQ(file->grants[0].label, c.repaired_label) << c.what;
    EXPECT_EQ(file->grants[0].normalized_label, c.repaired_normalized) << c.what;
  }
  // Schema version 0 is raised to 1; versions 1 and 3 are left as stored.
  for (const auto& [stored, repaired] : {std::pair{0u, 1u}, {1u, 1u}, {3u, 3u}}) {
    BrokerGrantFile file{stored, {}};
    repair_grant_file(file);
    EXPECT_EQ(file.schema_version, repaired);
  }
}

TEST(GrantsFile, WrittenTextHasEveryKeyInOrderAndNoFinalNewline) {
  BrokerGrantFile file;
  file.schema_version = 3;
  file.grants.push_back(BrokerGrant{"g1", "Co\"dex\\", "codex",
                                    BrokerClientIdentitySource::Explicit, 1, 2,
                                    BrokerGrantScope::RecentDays{7}, false, std::nullopt});
  // The positional fields run id, label, normalized label, source, created, last used, scope,
  // blocked, blocked time, so this grant is blocked at 5.
  file.grants.push_back(BrokerGrant{"g2", "é", "é", BrokerClientIdentitySource::Defaulted, 3, 4,
                                    BrokerGrantScope::AllRetainedHistory{}, true, 5});
  auto text = serialize_grant_file(file);
  ASSERT_TRUE(text);
  // RecentDays is written as an object nested under "recent_days", while AllRetainedHistory is a
  // bare string. The text ends at the closing brace.
  EXPECT_EQ(*text, R"({
  "schemaVersion": 3,
  "grants": [
    {
      "id": "g1",
      "label": "Co\"dex\\",
      "normalizedLabel": "codex",
      "identitySource": "explicit",
      "createdAtUnixMs": 1,
      "lastUsedAtUnixMs": 2,
      "scope": {
        "recent_days": {
          "days": 7
        }
      },
      "blocked": false,
      "blockedAtUnixMs": null
    },
    {
      "id": "g2",
      "label": "é",
      "normalizedLabel": "é",
      "identitySource": "defaulted",
      "createdAtUnixMs": 3,
      "lastUsedAtUnixMs": 4,
      "scope": "all_retained_history",
      "blocked": true,
      "blockedAtUnixMs": 5
    }
  ]
})");
  // Reading the written text back must give a file equal to the one written, so writer and reader
  // agree on every field.
  auto back = parse_grant_file(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, file);

  // A default BrokerGrantFile has schema version 1 and no grants, and the empty list is written on
  // one line as [].
  auto empty = serialize_grant_file(BrokerGrantFile{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "{\n  \"schemaVersion\": 1,\n  \"grants\": []\n}");
}

// Thirty days are 30 × 86,400,000 = 2,592,000,000 ms. A grant is active only while it is not
// blocked and now minus its last use stays below that, so a grant exactly at the bound is already
// dead.
TEST(GrantsFile, GrantTurnsDeadAtExactlyThirtyDaysUnlessBlocked) {
  constexpr std::uint64_t kNow = 10'000'000'000;
  struct Case {
    const char* what;
    std::uint64_t last_used;
    bool blocked;
    std::uint64_t now;
    bool active;
    bool kept;
  };
  // Blocked grants are inactive yet kept by pruning. A last use of 0 is ten billion ms old here
  // and is removed, while a last use after now, or a now of 0, leaves the grant active.
  const Case cases[] = {
      {"one millisecond short of 30 days", kNow - 2'591'999'999, false, kNow, true, true},
      {"exactly 30 days", kNow - 2'592'000'000, false, kNow, false, false},
      {"blocked and old", 0, true, kNow, false, true},
      {"blocked and fresh", kNow, true, kNow, false, true},
      {"used in the future", kNow + 5, false, kNow, true, true},
      {"never used", 0, false, kNow, false, false},
      {"clock before 1970 reads as 0", 0, false, 0, true, true},
  };
  for (const auto& c : cases) {
    BrokerGrant grant{
        .id = "g", .label = "L", .last_used_at_unix_ms = c.last_used, .blocked = c.blocked};
    EXPECT_EQ(grant_is_active(grant, c.now), c.active) << c.what;
    std::vector<BrokerGrant> grants{grant};
    // prune_dead_grants returns true exactly when it removed something, so its result is the
    // negation of kept.
    EXPECT_EQ(prune_dead_grants(grants, c.now), !c.kept) << c.what;
    EXPECT_EQ(grants.size(), c.kept ? 1u : 0u) << c.what;
  }
}

// Only A–Z and a–z fold. Accented Latin and Greek letters must match byte for byte, and whitespace
// is not trimmed, so a trailing space fails.
TEST(GrantsFile, MatchingFoldsOnlyAsciiCase) {
  struct Case {
    std::string stored;
    std::string wanted;
    bool matches;
  };
  const Case cases[] = {
      {"Zarvo CLI", "zarvo cli", true}, {"codex", "CODEX", true},
      {"École", "école", false},        {"ΣΑΣ", "σας", false},
      {"codex", "codex ", false},       {"", "", true},
  };
  for (const auto& c : cases) {
    BrokerGrant grant{.normalized_label = c.stored};
    EXPECT_EQ(grant_matches_label(grant, c.wanted), c.matches) << c.stored << " / " << c.wanted;
  }
}

// Each of the first three grants fails one test: blocked, last used 1 ms after the epoch and so
// dead, or a different label. "first" then wins over "second" by file order, matching "codex"
// through ASCII case folding.
TEST(GrantsFile, FirstActiveMatchingGrantInFileOrderServes) {
  constexpr std::uint64_t kNow = 5'000'000'000;
  std::vector<BrokerGrant> grants = {
      {.id = "blocked", .normalized_label = "codex", .last_used_at_unix_ms = kNow, .blocked = true},
      {.id = "dead", .normalized_label = "codex", .last_used_at_unix_ms = 1},
      {.id = "other", .normalized_label = "claude", .last_used_at_unix_ms = kNow},
      {.id = "first", .normalized_label = "Codex", .last_used_at_unix_ms = kNow},
      {.id = "second", .normalized_label = "codex", .last_used_at_unix_ms = kNow},
  };
  auto found = active_grants_for_identity(grants, "codex", kNow);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, "first");
  // No grant carries "gemini", so the lookup comes back empty.
  EXPECT_FALSE(active_grants_for_identity(grants, "gemini", kNow));
}

}  // namespace
}  // namespace zarvo
