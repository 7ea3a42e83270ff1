// Reading, repairing and writing the audit file, and the drop rule of a full file.
#include "app_infra/brokered_access/audit_file.h"

#include <array>
#include <nlohmann/json.hpp>

#include "strict_json/json_pretty_writer.h"
#include "strict_json/json_record.h"

namespace zarvo {

namespace {

using strict_json::into;
using strict_json::nullable;
using strict_json::read_text;
using strict_json::read_u32;
using strict_json::read_u64;
using strict_json::RecordField;
using strict_json::WhenAbsent;
using Event = BrokerAuditEvent;
using Json = nlohmann::ordered_json;

// The nine event keys, read in any order by the strict reader. toolIdentity, commandType,
// timestampUnixMs, resultCount and scopeClass must be present; the other four may be missing and
// then take a default. An absent normalizedToolIdentity reads as empty, which repair_audit_file
// fills in later.
constexpr std::array<RecordField<Event>, 9> kEventFields = {{
    {"toolIdentity", WhenAbsent::Fail, into<&Event::tool_identity, read_text>},
    {"normalizedToolIdentity", WhenAbsent::UseDefault,
     into<&Event::normalized_tool_identity, read_text>},
    {"identitySource", WhenAbsent::UseDefault,
     into<&Event::identity_source, read_client_identity_source>},
    {"commandType", WhenAbsent::Fail, into<&Event::command_type, read_text>},
    {"timestampUnixMs", WhenAbsent::Fail, into<&Event::timestamp_unix_ms, read_u64>},
    {"resultCount", WhenAbsent::Fail, into<&Event::result_count, read_u32>},
    {"scopeClass", WhenAbsent::Fail, into<&Event::scope_class, read_text>},
    {"grantId", WhenAbsent::UseDefaultInObject, into<&Event::grant_id, nullable<read_text>>},
    {"outcome", WhenAbsent::UseDefaultInObject, into<&Event::outcome, nullable<read_text>>},
}};

// Reads one event as a new record, named "struct BrokerAuditEvent" in error messages.
JsonReadResult<Event> read_event(StrictJsonReader& reader) {
  return strict_json::read_new_record(reader, "struct BrokerAuditEvent", kEventFields);
}

// Reads the events array element by element through read_event; this is the reader for the file's
// events key.
JsonReadResult<std::vector<Event>> read_events(StrictJsonReader& reader) {
  return strict_json::read_sequence(reader, read_event);
}

// An absent schemaVersion takes the default, while a missing events key fails the parse. A written
// 0 is not rejected here; repair_audit_file turns it into 1.
constexpr std::array<RecordField<BrokerAuditFile>, 2> kFileFields = {{
    {"schemaVersion", WhenAbsent::UseDefault, into<&BrokerAuditFile::schema_version, read_u32>},
    {"events", WhenAbsent::Fail, into<&BrokerAuditFile::events, read_events>},
}};

// nullopt becomes JSON null, so grantId and outcome are written even when they have no value.
Json optional_text_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// ordered_json keeps insertion order, so the keys appear in the file in exactly this order. The
// identity source is written by its name, not its numeric value.
Json event_json(const Event& event) {
  Json out = Json::object();
  out["toolIdentity"] = event.tool_identity;
  out["normalizedToolIdentity"] = event.normalized_tool_identity;
  out["identitySource"] = std::string(client_identity_source_name(event.identity_source));
  out["commandType"] = event.command_type;
  out["timestampUnixMs"] = event.timestamp_unix_ms;
  out["resultCount"] = event.result_count;
  out["scopeClass"] = event.scope_class;
  out["grantId"] = optional_text_json(event.grant_id);
  out["outcome"] = optional_text_json(event.outcome);
  return out;
}

}  // namespace

// The whole text must be one BrokerAuditFile record. Nothing is repaired here, so callers that
// need filled-in identities call repair_audit_file afterwards.
JsonReadResult<BrokerAuditFile> parse_audit_file(std::string_view text) {
  return strict_json::read_record_document(text, "struct BrokerAuditFile", kFileFields);
}

// Only an exactly empty normalized identity is replaced. For example, an event whose tool identity
// normalizes to nothing gets default_grant_normalized_label(); a non-empty one is left as written.
void repair_audit_file(BrokerAuditFile& file) {
  if (file.schema_version == 0) file.schema_version = 1;
  for (auto& event : file.events) {
    if (!event.normalized_tool_identity.empty()) continue;
    event.normalized_tool_identity =
        normalize_client_label(event.tool_identity).value_or(default_grant_normalized_label());
  }
}

// Events are written in list order. A failure of the pretty writer becomes AppInfraError::Json
// carrying the writer's message.
AppResult<std::string> serialize_audit_file(const BrokerAuditFile& file) {
  Json events = Json::array();
  for (const auto& event : file.events) events.push_back(event_json(event));
  Json out = Json::object();
  out["schemaVersion"] = file.schema_version;
  out["events"] = std::move(events);
  auto text = strict_json::write_pretty_json(out);
  if (!text) return AppInfraError::Json(text.error().message);
  return std::move(*text);
}

// Example: with 502 events, excess is 2. If index 3 is "denied", the first pass drops it and
// excess becomes 1. The second pass then drops index 0. The last event, index 501, is skipped by
// the first pass even when it is "denied".
void drop_excess_audit_events(std::vector<BrokerAuditEvent>& events) {
  if (events.size() <= kAuditEventLimit) return;
  std::size_t excess = events.size() - kAuditEventLimit;
  std::vector<bool> dropped(events.size(), false);
  // First pass: the oldest refusals for lack of a grant, never the event just appended.
  for (std::size_t i = 0; i + 1 < events.size() && excess > 0; ++i) {
    // outcome is optional; a nullopt outcome does not compare equal to "denied", so such events
    // are only dropped by the second pass.
    if (events[i].outcome == "denied") {
      dropped[i] = true;
      --excess;
    }
  }
  // Second pass: the oldest of what is left, whatever its outcome. The limit is at least one, so
  // this never reaches the appended event.
  for (std::size_t i = 0; i < events.size() && excess > 0; ++i) {
    if (!dropped[i]) {
      dropped[i] = true;
      --excess;
    }
  }
  // Compacts the list in place, moving survivors forward in their original order; `kept` ends at
  // the limit.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (!dropped[i]) events[kept++] = std::move(events[i]);
  }
  events.resize(kept);
}

}  // namespace zarvo
