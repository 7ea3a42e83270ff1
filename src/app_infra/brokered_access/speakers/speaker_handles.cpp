// Encoding speaker handles and verifying the ones clients pass back.
#include "app_infra/brokered_access/speakers/speaker_handles.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "app_infra/brokered_access/broker_filters.h"
#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/opaque_secret.h"

namespace zarvo {

namespace {

constexpr std::string_view kGrantMarker = ":g";

bool is_ascii_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A signed 64-bit integer in base 16, either letter case, with an optional leading "+" or "-".
std::optional<std::int64_t> parse_hex_id(std::string_view text) {
  // from_chars reads a "-" itself but no "+"; a "+" may not be followed by a "-".
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::string encode_speaker_handle(std::string_view kind, std::int64_t id,
                                  std::optional<std::string_view> grant_id,
                                  std::span<const std::uint8_t> secret) {
  std::string payload = kind == "person" ? "sp" : "sv";
  char digits[16];
  const auto written = std::to_chars(std::begin(digits), std::end(digits),
                                     static_cast<std::uint64_t>(std::max<std::int64_t>(id, 0)), 16);
  payload.append(digits, written.ptr);
  if (grant_id) {
    payload += kGrantMarker;
    payload += *grant_id;
  }
  std::string handle = payload;
  handle += '.';
  handle += opaque_signature(payload, secret);
  return handle;
}

BrokerSpeakerHandle person_handle(std::int64_t person_id, std::optional<std::string_view> grant_id,
                                  std::span<const std::uint8_t> secret) {
  return BrokerSpeakerHandle{encode_speaker_handle("person", person_id, grant_id, secret), "person",
                             std::nullopt, std::nullopt};
}

BrokerSpeakerHandle voice_handle(std::int64_t cluster_id, std::optional<SpeakerSpan> span,
                                 std::optional<std::string_view> grant_id,
                                 std::span<const std::uint8_t> secret) {
  BrokerSpeakerHandle handle{encode_speaker_handle("voice", cluster_id, grant_id, secret), "voice",
                             std::nullopt, std::nullopt};
  if (span) {
    handle.start_ms = span->start_ms;
    handle.end_ms = span->end_ms;
  }
  return handle;
}

RefusalOr<search::SearchSpeakerRefinement> verify_speaker_handle(
    std::string_view handle, const std::vector<BrokerGrant>& grants,
    std::span<const std::uint8_t> secret) {
  using Outcome = RefusalOr<search::SearchSpeakerRefinement>;
  const auto dot = handle.find('.');
  if (dot == std::string_view::npos) return Outcome(invalid_speaker_handle_error());
  const std::string_view payload = handle.substr(0, dot);
  const std::string_view signature = handle.substr(dot + 1);
  if (signature.size() != kOpaqueSignatureDigits ||
      !std::all_of(signature.begin(), signature.end(), is_ascii_hex_digit) ||
      !opaque_signature_matches(payload, signature, secret)) {
    return Outcome(invalid_speaker_handle_error());
  }

  std::string_view speaker = payload;
  std::optional<std::string_view> grant_id;
  if (const auto marker = payload.find(kGrantMarker); marker != std::string_view::npos) {
    speaker = payload.substr(0, marker);
    grant_id = payload.substr(marker + kGrantMarker.size());
  }
  if (speaker.size() < 2 || speaker[0] != 's' || (speaker[1] != 'p' && speaker[1] != 'v')) {
    return Outcome(invalid_speaker_handle_error());
  }
  const auto id = parse_hex_id(speaker.substr(2));
  if (!id) return Outcome(invalid_speaker_handle_error());

  const bool granted = grant_id && std::any_of(grants.begin(), grants.end(),
                                               [&](const auto& g) { return g.id == *grant_id; });
  if (!granted) return Outcome(outside_scope_error());
  return Outcome(speaker[1] == 'p' ? search::SearchSpeakerRefinement::person(*id)
                                   : search::SearchSpeakerRefinement::cluster(*id));
}

AppResult<RefusalOr<std::optional<search::SearchSpeakerRefinement>>> broker_speaker_refinement(
    const std::filesystem::path& app_config_dir, const std::vector<BrokerGrant>& grants,
    const std::optional<std::string>& speaker) {
  using Outcome = RefusalOr<std::optional<search::SearchSpeakerRefinement>>;
  auto filter = broker_optional_filter(speaker, "speaker");
  if (!filter) return filter.error();
  if (!*filter) return Outcome(std::optional<search::SearchSpeakerRefinement>{});
  auto secret = load_or_create_opaque_secret(app_config_dir);
  if (!secret) return secret.error();
  auto verified = verify_speaker_handle(**filter, grants, *secret);
  if (const auto* refusal = refusal_of(verified)) return Outcome(*refusal);
  return Outcome(std::optional<search::SearchSpeakerRefinement>{
      std::get<search::SearchSpeakerRefinement>(std::move(verified))});
}

AppInfraError speaker_screen_filter_conflict() {
  return AppInfraError::InvalidSearchRequest(std::string(kSpeakerScreenFilterConflictMessage));
}

}  // namespace zarvo
