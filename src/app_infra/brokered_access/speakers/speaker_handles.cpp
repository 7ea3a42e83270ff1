// Encoding speaker handles and verifying the ones clients pass back.
#include "app_infra/brokered_access/speakers/speaker_handles.h"

#include <algorithm>
#include <utility>

#include "app_infra/brokered_access/broker_filters.h"
#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/opaque_secret.h"

namespace zarvo {

namespace {

// Separates the speaker part of the signed payload from the grant id it is bound to.
constexpr std::string_view kGrantMarker = ":g";

}  // namespace

std::string encode_speaker_handle(std::string_view kind, std::int64_t id,
                                  std::optional<std::string_view> grant_id,
                                  std::span<const std::uint8_t> secret) {
  // Any kind other than "person" is written as a voice.
  return sign_opaque_text(kind == "person" ? "sp" : "sv", id, grant_id, secret);
}

BrokerSpeakerHandle person_handle(std::int64_t person_id, std::optional<std::string_view> grant_id,
                                  std::span<const std::uint8_t> secret) {
  return BrokerSpeakerHandle{encode_speaker_handle("person", person_id, grant_id, secret), "person",
                             std::nullopt, std::nullopt};
}

BrokerSpeakerHandle voice_handle(std::int64_t cluster_id, std::optional<SpeakerSpan> span,
                                 std::optional<std::string_view> grant_id,
                                 std::span<const std::uint8_t> secret) {
  // The span fields stay absent unless a span is given.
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
  // The signature is checked before any parsing, so an altered payload is refused without being
  // read.
  const auto verified = verified_opaque_payload(handle, secret);
  if (!verified) return Outcome(invalid_speaker_handle_error());
  const std::string_view payload = *verified;

  std::string_view speaker = payload;
  std::optional<std::string_view> grant_id;
  // Example: payload "sp1f:gabc" splits into speaker "sp1f" and grant "abc"; a payload without the
  // marker has no grant and is refused below as outside scope.
  if (const auto marker = payload.find(kGrantMarker); marker != std::string_view::npos) {
    speaker = payload.substr(0, marker);
    grant_id = payload.substr(marker + kGrantMarker.size());
  }
  if (speaker.size() < 2 || speaker[0] != 's' || (speaker[1] != 'p' && speaker[1] != 'v')) {
    return Outcome(invalid_speaker_handle_error());
  }
  // The id is the hexadecimal after the two-letter prefix; "sp1f" gives person 31.
  const auto id = parse_signed_hex(speaker.substr(2));
  if (!id) return Outcome(invalid_speaker_handle_error());

  // A correctly signed handle whose grant id is not among `grants` is still refused as outside
  // scope.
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
  // No speaker text gives no filter and loads no secret.
  if (!*filter) return Outcome(std::optional<search::SearchSpeakerRefinement>{});
  auto secret = load_or_create_opaque_secret(app_config_dir);
  if (!secret) return secret.error();
  auto verified = verify_speaker_handle(**filter, grants, *secret);
  // A verification refusal is an answer inside the result, not an AppResult error; only filter and
  // secret failures are errors.
  if (const auto* refusal = refusal_of(verified)) return Outcome(*refusal);
  return Outcome(std::optional<search::SearchSpeakerRefinement>{
      std::get<search::SearchSpeakerRefinement>(std::move(verified))});
}

AppInfraError speaker_screen_filter_conflict() {
  return AppInfraError::InvalidSearchRequest(std::string(kSpeakerScreenFilterConflictMessage));
}

}  // namespace zarvo
