// Speaker handles: the signed texts that name one person or one voice cluster to a client, bound
// to the grant under which they were handed out, and their verification when a client passes one
// back as a speaker filter. The form is payload "." signature: the payload is "s", "p" (person) or
// "v" (voice), the id in lowercase hexadecimal and ":g" with the grant id; the signature is that of
// opaque result ids, made with the same secret.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_error_response.h"
#include "app_infra/brokered_access/grants_file.h"
#include "app_infra/brokered_access/speaker_records.h"
#include "app_infra/search/search_request.h"

namespace zarvo {

// The text of a speaker filter combined with a screen filter.
inline constexpr std::string_view kSpeakerScreenFilterConflictMessage =
    "speaker cannot be combined with app, windowTitle, url, or urlRegex: a speaker filter matches "
    "recorded audio, and audio carries no app, window title, or url to match against — ask for "
    "the speaker first, then search the screen filters over the times it returns";

// The part of a recording that one voice spoke in, in milliseconds from the recording's start.
struct SpeakerSpan {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

// The handle text. The kind "person" gives "p", any other kind "v"; a negative id is written as
// 0; ":g" and the grant id follow when one is given.
std::string encode_speaker_handle(std::string_view kind, std::int64_t id,
                                  std::optional<std::string_view> grant_id,
                                  std::span<const std::uint8_t> secret);

// A person's handle, without span: the same text in every answer under one grant.
BrokerSpeakerHandle person_handle(std::int64_t person_id, std::optional<std::string_view> grant_id,
                                  std::span<const std::uint8_t> secret);

// A voice cluster's handle; the span, when given, fills startMs and endMs.
BrokerSpeakerHandle voice_handle(std::int64_t cluster_id, std::optional<SpeakerSpan> span,
                                 std::optional<std::string_view> grant_id,
                                 std::span<const std::uint8_t> secret);

// The speaker filter named by a trimmed handle text. A handle that is not payload "." 32 lowercase
// hexadecimal digits equal to the payload's signature, or whose speaker part is not "s", "p" or
// "v" and a signed 64-bit hexadecimal number, is "invalid speaker handle"; one bound to no grant
// of `grants` (or to none at all) is "result is unavailable or outside the grant scope".
RefusalOr<search::SearchSpeakerRefinement> verify_speaker_handle(
    std::string_view handle, const std::vector<BrokerGrant>& grants,
    std::span<const std::uint8_t> secret);

// The speaker filter of a request: none without a speaker text; a blank one fails with
// "speaker must be non-empty"; otherwise the signing secret of `app_config_dir` is loaded (its
// failure is returned) and the trimmed text verified as above.
AppResult<RefusalOr<std::optional<search::SearchSpeakerRefinement>>> broker_speaker_refinement(
    const std::filesystem::path& app_config_dir, const std::vector<BrokerGrant>& grants,
    const std::optional<std::string>& speaker);

// AppInfraError::InvalidSearchRequest with kSpeakerScreenFilterConflictMessage.
AppInfraError speaker_screen_filter_conflict();

}  // namespace zarvo
