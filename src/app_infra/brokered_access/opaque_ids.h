// Opaque result ids: the signed texts that name one frame or one audio recording to a client,
// bound to the grant under which they were issued. The form is payload "." signature, where the
// payload is the kind letter, the row id in lowercase hexadecimal and ":g" with the grant id, and
// the signature is the first 16 bytes of SHA-256 over the secret, ":" and the payload, in
// lowercase hexadecimal. Stored ids and the desktop app's deep links depend on that exact form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarvo {

// The signature's length in hexadecimal digits.
inline constexpr std::size_t kOpaqueSignatureDigits = 32;

// A decoded opaque result id.
struct BrokerOpaqueCaptureReference {
  std::string kind;                              // "frame" or "audio"
  std::optional<std::int64_t> frame_id;          // frames only
  std::optional<std::int64_t> audio_segment_id;  // audio recordings only
  std::optional<std::string> grant_id;           // nothing when the id is unbound
  std::string opaque_id;                         // the whole id as presented

  friend bool operator==(const BrokerOpaqueCaptureReference&,
                         const BrokerOpaqueCaptureReference&) = default;
};

// What a payload names.
struct OpaquePayload {
  std::string kind;  // "frame" or "audio"
  std::int64_t row_id = 0;
  std::optional<std::string> grant_id;

  friend bool operator==(const OpaquePayload&, const OpaquePayload&) = default;
};

// The 32 lowercase hexadecimal digits of the first 16 bytes of SHA-256 over `secret`, ":" and
// `payload`. A plain digest of the concatenation, not an HMAC.
std::string opaque_signature(std::string_view payload, std::span<const std::uint8_t> secret);

// Whether `presented` equals the signature of `payload`. Texts of different lengths never match;
// texts of equal length are compared in time that does not depend on where they differ.
bool opaque_signature_matches(std::string_view payload, std::string_view presented,
                              std::span<const std::uint8_t> secret);

// A signed 64-bit integer in base 16 (either letter case) with an optional leading "+" or "-";
// nothing for an empty text, any other character or a value out of range.
std::optional<std::int64_t> parse_signed_hex(std::string_view text);

// The signed text form that result ids and speaker handles share: `head`, the row id in lowercase
// hexadecimal (a negative id written as 0), ":g" and the grant id when one is given, then "." and
// the signature of everything before it.
std::string sign_opaque_text(std::string head, std::int64_t row_id,
                             std::optional<std::string_view> grant_id,
                             std::span<const std::uint8_t> secret);

// The payload before the first "." of a signed text whose remainder is exactly the 32 hexadecimal
// digits of its signature; nothing otherwise.
std::optional<std::string_view> verified_opaque_payload(std::string_view text,
                                                        std::span<const std::uint8_t> secret);

// Payload "." signature. The kind letter is "f" for "frame", "a" for "audio" and "x" for anything
// else; a negative row id is written as 0; ":g" and the grant id follow when one is given.
std::string encode_signed_opaque_id(std::string_view kind, std::int64_t row_id,
                                    std::optional<std::string_view> grant_id,
                                    std::span<const std::uint8_t> secret);

// The reference named by a genuine id: a payload before the first ".", then exactly 32
// hexadecimal digits that equal its signature. Nothing for any other text, including a signature
// written in upper case.
std::optional<BrokerOpaqueCaptureReference> decode_signed_opaque_id(
    std::string_view id, std::span<const std::uint8_t> secret);

// Kind, row id and grant id of the text before its first "." (the whole text when it has none).
// The grant id is everything after the first ":g"; the head before it is the kind letter ("f" or
// "a") and a signed base-16 row id with an optional sign. Nothing when any part does not read.
std::optional<OpaquePayload> decode_opaque_payload(std::string_view text);

// The id decoded without looking at its signature, with the grant id left out: the open request
// rejects malformed ids with it before the capture index is opened.
std::optional<BrokerOpaqueCaptureReference> opaque_capture_reference(std::string_view id);

}  // namespace zarvo
