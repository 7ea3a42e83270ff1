// Reading, repairing and writing the grants file. The reader is strict about what it reads and
// lenient about what it does not know: unknown keys are skipped and not written back.
#include "app_infra/brokered_access/grants_file.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "app_infra/brokered_access/broker_clock.h"
#include "strict_json/json_pretty_writer.h"
#include "strict_json/json_record.h"

namespace zarvo {

namespace {

using strict_json::into;
using strict_json::nullable;
using strict_json::read_bool;
using strict_json::read_text;
using strict_json::read_u32;
using strict_json::read_u64;
using strict_json::RecordField;
using strict_json::WhenAbsent;
using Json = nlohmann::ordered_json;

// The order matters: read_scope treats tag index 0 as recent_days and any other index as
// all_retained_history.
constexpr std::array<std::string_view, 2> kScopeNames = {"recent_days", "all_retained_history"};

// "days" is required, so a recent_days object without it fails to read instead of meaning zero
// days.
constexpr std::array<RecordField<BrokerGrantScope::RecentDays>, 1> kRecentDaysFields = {{
    {"days", WhenAbsent::Fail, into<&BrokerGrantScope::RecentDays::days, read_u32>},
}};

// "all_retained_history", {"all_retained_history": null} or {"recent_days": {"days": N}}.
JsonReadResult<BrokerGrantScope> read_scope(StrictJsonReader& reader) {
  auto tag = strict_json::read_variant_tag(reader, kScopeNames);
  if (!tag) return tag.error();
  const bool recent = tag->index == 0;
  // A bare string tag is a unit variant, and only all_retained_history may take that form; the
  // plain string "recent_days" is refused because it carries no day count.
  if (!tag->in_object) {
    if (recent) return reader.error("invalid type: unit variant, expected struct variant");
    return BrokerGrantScope(BrokerGrantScope::AllRetainedHistory{});
  }
  // This is a placeholder that the recent_days branch overwrites; the all_retained_history branch
  // keeps it once read_unit has accepted its payload.
  BrokerGrantScope scope{BrokerGrantScope::AllRetainedHistory{}};
  if (recent) {
    BrokerGrantScope::RecentDays days{0};
    if (auto read = strict_json::read_record(reader, "struct variant BrokerGrantScope::RecentDays",
                                             kRecentDaysFields, days);
        !read) {
      return read.error();
    }
    scope = days;
  } else if (auto unit = strict_json::read_unit(reader); !unit) {
    return unit.error();
  }
  // The tag was read inside an object such as {"recent_days": {...}}, so that object must be
  // closed before the scope is returned, and a failure to close it is passed on.
  if (auto closed = reader.close_object(); !closed) return closed.error();
  return scope;
}

// A record may also be written as an array of its values, read in this declared order, so
// reordering these entries changes how array-form grants read.
constexpr std::array<RecordField<BrokerGrant>, 9> kGrantFields = {{
    {"id", WhenAbsent::Fail, into<&BrokerGrant::id, read_text>},
    {"label", WhenAbsent::Fail, into<&BrokerGrant::label, read_text>},
    {"normalizedLabel", WhenAbsent::UseDefault, into<&BrokerGrant::normalized_label, read_text>},
    {"identitySource", WhenAbsent::UseDefault,
     into<&BrokerGrant::identity_source, read_client_identity_source>},
    {"createdAtUnixMs", WhenAbsent::Fail, into<&BrokerGrant::created_at_unix_ms, read_u64>},
    {"lastUsedAtUnixMs", WhenAbsent::UseDefault,
     into<&BrokerGrant::last_used_at_unix_ms, read_u64>},
    {"scope", WhenAbsent::Fail, into<&BrokerGrant::scope, read_scope>},
    {"blocked", WhenAbsent::UseDefault, into<&BrokerGrant::blocked, read_bool>},
    {"blockedAtUnixMs", WhenAbsent::UseDefaultInObject,
     into<&BrokerGrant::blocked_at_unix_ms, nullable<read_u64>>},
}};

JsonReadResult<BrokerGrant> read_grant(StrictJsonReader& reader) {
  return strict_json::read_new_record(reader, "struct BrokerGrant", kGrantFields);
}

JsonReadResult<std::vector<BrokerGrant>> read_grants(StrictJsonReader& reader) {
  return strict_json::read_sequence(reader, read_grant);
}

// A missing schemaVersion keeps the field's default, while an explicit 0 is read as 0 and left for
// repair_grant_file to raise to 1.
constexpr std::array<RecordField<BrokerGrantFile>, 2> kFileFields = {{
    {"schemaVersion", WhenAbsent::UseDefault, into<&BrokerGrantFile::schema_version, read_u32>},
    {"grants", WhenAbsent::Fail, into<&BrokerGrantFile::grants, read_grants>},
}};

// Writes the two shapes read_scope accepts: a recent_days scope as {"recent_days": {"days": N}}
// and anything else as the bare string. A parse of the output therefore gives back the same scope.
Json scope_json(const BrokerGrantScope& scope) {
  if (const auto* recent = scope.recent_days()) {
    Json days = Json::object();
    days["days"] = recent->days;
    Json variant = Json::object();
    variant["recent_days"] = std::move(days);
    return variant;
  }
  return Json("all_retained_history");
}

// Every key is written even when it holds its default, in the same order as kGrantFields, and an
// empty blockedAtUnixMs becomes null.
Json grant_json(const BrokerGrant& grant) {
  Json out = Json::object();
  out["id"] = grant.id;
  out["label"] = grant.label;
  out["normalizedLabel"] = grant.normalized_label;
  out["identitySource"] = std::string(client_identity_source_name(grant.identity_source));
  out["createdAtUnixMs"] = grant.created_at_unix_ms;
  out["lastUsedAtUnixMs"] = grant.last_used_at_unix_ms;
  out["scope"] = scope_json(grant.scope);
  out["blocked"] = grant.blocked;
  out["blockedAtUnixMs"] =
      grant.blocked_at_unix_ms ? Json(*grant.blocked_at_unix_ms) : Json(nullptr);
  return out;
}

// Folds only A to Z; every other byte, including each byte of a multibyte UTF-8 letter, passes
// through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

JsonReadResult<BrokerGrantFile> parse_grant_file(std::string_view text) {
  return strict_json::read_record_document(text, "struct BrokerGrantFile", kFileFields);
}

// The label is repaired first so that a normalized label derived below comes from the repaired
// text, not the raw one.
void repair_grant_file(BrokerGrantFile& file) {
  if (file.schema_version == 0) file.schema_version = 1;
  for (auto& grant : file.grants) {
    grant.label = is_blank_label(grant.label) ? std::string(kDefaultClientLabel)
                                              : display_client_label(grant.label);
    if (is_blank_label(grant.normalized_label)) {
      grant.normalized_label =
          normalize_client_label(grant.label).value_or(default_grant_normalized_label());
    }
  }
}

// The output is rebuilt from the structs alone, so keys the reader skipped are dropped from the
// rewritten file.
AppResult<std::string> serialize_grant_file(const BrokerGrantFile& file) {
  Json grants = Json::array();
  for (const auto& grant : file.grants) grants.push_back(grant_json(grant));
  Json out = Json::object();
  out["schemaVersion"] = file.schema_version;
  out["grants"] = std::move(grants);
  auto text = strict_json::write_pretty_json(out);
  if (!text) return AppInfraError::Json(text.error().message);
  return std::move(*text);
}

bool grant_is_active(const BrokerGrant& grant, std::uint64_t now_ms) {
  // saturating_sub makes a last-used time later than now_ms count as 0 ms idle, so the grant stays
  // active. For example, now at day 40 and last use at day 10 gives 2,592,000,000 ms, which is not
  // below the limit, so the grant is inactive.
  return !grant.blocked && saturating_sub(now_ms, grant.last_used_at_unix_ms) < kGrantIdleLimitMs;
}

bool grant_matches_label(const BrokerGrant& grant, std::string_view normalized_label) {
  return std::equal(grant.normalized_label.begin(), grant.normalized_label.end(),
                    normalized_label.begin(), normalized_label.end(),
                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

bool prune_dead_grants(std::vector<BrokerGrant>& grants, std::uint64_t now_ms) {
  // A blocked grant is never pruned, however long it has been idle; only unblocked grants past the
  // idle limit are dead.
  const auto dead = [&](const BrokerGrant& grant) {
    return !grant.blocked && !grant_is_active(grant, now_ms);
  };
  return std::erase_if(grants, dead) > 0;
}

std::optional<BrokerGrant> active_grants_for_identity(const std::vector<BrokerGrant>& grants,
                                                      std::string_view normalized_label,
                                                      std::uint64_t now_ms) {
  // File order decides which grant is returned, so later matching grants are never returned, and
  // blocked ones never are.
  for (const auto& grant : grants) {
    if (grant_is_active(grant, now_ms) && grant_matches_label(grant, normalized_label)) {
      return grant;
    }
  }
  return std::nullopt;
}

}  // namespace zarvo
