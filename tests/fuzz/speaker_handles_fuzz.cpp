// Fuzzes the verification of speaker handles. A genuine handle verifies, under a grant list that
// holds its grant, as the speaker it was made for; no text (the raw input, or a genuine handle
// edited by a flip, a cut, an extension or a case change) verifies unless encoding the verified
// speaker under its grant with the same secret gives back exactly that text; every refusal is one
// of the two refusals of handles; and an opaque result id is never taken for a handle.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/speakers/speaker_handles.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/signed_text_mutations.h"

namespace zarvo {
namespace {

using search::SearchSpeakerRefinement;

// The grant id a handle's payload names, when it names one: everything after the first ":g".
std::optional<std::string> named_grant(std::string_view handle) {
  const std::string_view payload = handle.substr(0, handle.find('.'));
  const auto marker = payload.find(":g");
  if (marker == std::string_view::npos) return std::nullopt;
  return std::string(payload.substr(marker + 2));
}

void check_accepted_only_if_genuine(const std::string& text,
                                    const std::vector<BrokerGrant>& grants) {
  const auto verified = verify_speaker_handle(text, grants, fuzz::kFuzzSecret);
  if (const auto* refusal = refusal_of(verified)) {
    fuzz::check(refusal->message == invalid_speaker_handle_error().message ||
                    refusal->message == outside_scope_error().message,
                "a handle is refused as invalid or outside the grant", text, refusal->message);
    return;
  }
  const auto& speaker = std::get<SearchSpeakerRefinement>(verified);
  const auto grant_id = named_grant(text);
  fuzz::check(
      grant_id && std::ranges::any_of(
                      grants, [&](const BrokerGrant& grant) { return grant.id == *grant_id; }),
      "a verified handle names one of the grants", text);
  const std::string kind =
      speaker.kind == SearchSpeakerRefinement::Kind::Person ? "person" : "voice";
  fuzz::check(encode_speaker_handle(kind, speaker.id, *grant_id, fuzz::kFuzzSecret) == text,
              "only a text the encoder makes verifies", text);
}

}  // namespace
}  // namespace zarvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  FuzzedDataProvider input(data, size);
  const bool person = input.ConsumeBool();
  const auto id = input.ConsumeIntegral<std::int64_t>();
  const std::optional<std::string> grant_id = fuzz::consume_grant_id(input);
  std::vector<BrokerGrant> grants(input.ConsumeIntegralInRange(0, 2));
  for (auto& grant : grants) grant.id = input.ConsumeRandomLengthString(40);
  if (grant_id && input.ConsumeBool()) grants.push_back(BrokerGrant{.id = *grant_id});

  const std::string genuine =
      encode_speaker_handle(person ? "person" : "voice", id, grant_id, fuzz::kFuzzSecret);
  const auto verified = verify_speaker_handle(genuine, grants, fuzz::kFuzzSecret);
  const bool granted = grant_id && std::ranges::any_of(grants, [&](const BrokerGrant& grant) {
                         return grant.id == *grant_id;
                       });
  if (granted) {
    const auto* speaker = std::get_if<search::SearchSpeakerRefinement>(&verified);
    fuzz::check(speaker != nullptr && speaker->id == std::max<std::int64_t>(id, 0) &&
                    (speaker->kind == search::SearchSpeakerRefinement::Kind::Person) == person,
                "a genuine handle verifies as the speaker it was made for", genuine);
  } else {
    const auto* refusal = refusal_of(verified);
    fuzz::check(refusal != nullptr && refusal->message == outside_scope_error().message,
                "a genuine handle of no listed grant is outside the scope", genuine);
  }
  const std::string opaque_id =
      encode_signed_opaque_id(person ? "frame" : "audio", id, grant_id, fuzz::kFuzzSecret);
  fuzz::check(refusal_of(verify_speaker_handle(opaque_id, grants, fuzz::kFuzzSecret)) != nullptr,
              "an opaque result id is not a speaker handle", opaque_id);
  fuzz::check(!decode_signed_opaque_id(genuine, fuzz::kFuzzSecret),
              "a speaker handle is not an opaque result id", genuine);

  check_accepted_only_if_genuine(fuzz::consume_edits(input, genuine), grants);
  check_accepted_only_if_genuine(input.ConsumeRemainingBytesAsString(), grants);
  return 0;
}
