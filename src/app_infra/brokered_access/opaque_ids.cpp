// Signing, encoding and decoding opaque result ids.
#include "app_infra/brokered_access/opaque_ids.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <limits>
#include <vector>

namespace zarvo {

namespace {

// Lowercase only: because signatures are compared against text built from these digits, an
// uppercase signature never matches.
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kGrantMarker = ":g";

// Accepts both letter cases; it is used for row ids and for the hex check of a presented
// signature.
std::optional<unsigned> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// Builds the digits from the least significant end by inserting each at the front, so 0x1a3 gives
// "1a3" with no leading zeros. Zero is handled first because the loop would otherwise return an
// empty string.
std::string lowercase_hex(std::uint64_t value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits.insert(digits.begin(), kHexDigits[value & 0x0f]);
    value >>= 4;
  }
  return digits;
}

bool is_hex_text(std::string_view text) {
  for (char c : text) {
    if (!hex_digit_value(c)) return false;
  }
  return true;
}

// Any kind other than "frame" fills audio_segment_id; decode_opaque_payload only yields "frame" or
// "audio".
BrokerOpaqueCaptureReference reference_of(OpaquePayload payload, std::string_view id) {
  BrokerOpaqueCaptureReference reference;
  if (payload.kind == "frame") {
    reference.frame_id = payload.row_id;
  } else {
    reference.audio_segment_id = payload.row_id;
  }
  reference.kind = std::move(payload.kind);
  reference.grant_id = std::move(payload.grant_id);
  reference.opaque_id = std::string(id);
  return reference;
}

}  // namespace

// The hashed message is the secret bytes, ':' and the payload. Only the first
// kOpaqueSignatureDigits / 2 digest bytes are kept, each written high nibble first, so byte 0x3c
// becomes "3c".
std::string opaque_signature(std::string_view payload, std::span<const std::uint8_t> secret) {
  std::vector<std::uint8_t> message;
  message.reserve(secret.size() + 1 + payload.size());
  message.insert(message.end(), secret.begin(), secret.end());
  message.push_back(':');
  message.insert(message.end(), payload.begin(), payload.end());
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(message.data(), message.size(), digest.data());
  std::string signature;
  signature.reserve(kOpaqueSignatureDigits);
  for (std::size_t i = 0; i < kOpaqueSignatureDigits / 2; ++i) {
    signature += kHexDigits[digest[i] >> 4];
    signature += kHexDigits[digest[i] & 0x0f];
  }
  return signature;
}

bool opaque_signature_matches(std::string_view payload, std::string_view presented,
                              std::span<const std::uint8_t> secret) {
  const std::string expected = opaque_signature(payload, secret);
  // CRYPTO_memcmp compares a fixed number of bytes, so the lengths must match before it runs.
  if (expected.size() != presented.size()) return false;
  return CRYPTO_memcmp(expected.data(), presented.data(), expected.size()) == 0;
}

std::optional<std::int64_t> parse_signed_hex(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone "+" or "-" is refused here, as is an empty text.
  if (text.empty()) return std::nullopt;
  // The magnitude may reach 2^63 for the most negative value.
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  std::uint64_t magnitude = 0;
  for (char c : text) {
    const auto digit = hex_digit_value(c);
    if (!digit) return std::nullopt;
    // This guard rejects any digit that would push the value past the limit. For example,
    // "7fffffffffffffff" fits and "8000000000000000" is refused, while "-8000000000000000" is
    // accepted and gives the most negative value.
    if (magnitude > (limit - *digit) / 16) return std::nullopt;
    magnitude = magnitude * 16 + *digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // Two's complement negation of the magnitude, defined for 2^63 too.
  return static_cast<std::int64_t>(~magnitude + 1);
}

std::string sign_opaque_text(std::string head, std::int64_t row_id,
                             std::optional<std::string_view> grant_id,
                             std::span<const std::uint8_t> secret) {
  std::string payload = std::move(head);
  payload += lowercase_hex(row_id < 0 ? 0 : static_cast<std::uint64_t>(row_id));
  if (grant_id) {
    payload += kGrantMarker;
    payload += *grant_id;
  }
  // The payload is copied because it must still be signed after the text is extended.
  std::string text = payload;
  text += '.';
  text += opaque_signature(payload, secret);
  return text;
}

std::optional<std::string_view> verified_opaque_payload(std::string_view text,
                                                        std::span<const std::uint8_t> secret) {
  // The first '.' ends the payload, and everything after it must be the signature.
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view payload = text.substr(0, dot);
  const std::string_view signature = text.substr(dot + 1);
  // Length and hex checks run before hashing; uppercase digits pass is_hex_text but then fail the
  // match.
  if (signature.size() != kOpaqueSignatureDigits || !is_hex_text(signature)) return std::nullopt;
  if (!opaque_signature_matches(payload, signature, secret)) return std::nullopt;
  return payload;
}

std::string encode_signed_opaque_id(std::string_view kind, std::int64_t row_id,
                                    std::optional<std::string_view> grant_id,
                                    std::span<const std::uint8_t> secret) {
  return sign_opaque_text(kind == "frame"   ? "f"
                          : kind == "audio" ? "a"
                                            : "x",
                          row_id, grant_id, secret);
}

std::optional<BrokerOpaqueCaptureReference> decode_signed_opaque_id(
    std::string_view id, std::span<const std::uint8_t> secret) {
  // The signature is verified before the payload is decoded, so nothing decodes from an id that is
  // not genuine.
  const auto payload = verified_opaque_payload(id, secret);
  if (!payload) return std::nullopt;
  auto decoded = decode_opaque_payload(*payload);
  if (!decoded) return std::nullopt;
  return reference_of(std::move(*decoded), id);
}

std::optional<OpaquePayload> decode_opaque_payload(std::string_view text) {
  // Any text from the first '.' onward is dropped, so both a bare payload and a full signed id
  // decode.
  text = text.substr(0, text.find('.'));
  std::string_view head = text;
  std::optional<std::string> grant_id;
  // Only the first ":g" splits the payload, so any later ":g" stays inside the grant id.
  if (const auto marker = text.find(kGrantMarker); marker != std::string_view::npos) {
    head = text.substr(0, marker);
    grant_id = std::string(text.substr(marker + kGrantMarker.size()));
  }
  if (head.empty()) return std::nullopt;
  std::string kind;
  if (head.front() == 'f') {
    kind = "frame";
  } else if (head.front() == 'a') {
    kind = "audio";
  } else {
    return std::nullopt;
  }
  // The row id reader allows a sign and either letter case, so "f1a" and "f+1A" both decode as
  // frame 26, even though the encoder writes only the first form.
  const auto row_id = parse_signed_hex(head.substr(1));
  if (!row_id) return std::nullopt;
  return OpaquePayload{std::move(kind), *row_id, std::move(grant_id)};
}

std::optional<BrokerOpaqueCaptureReference> opaque_capture_reference(std::string_view id) {
  auto decoded = decode_opaque_payload(id);
  if (!decoded) return std::nullopt;
  auto reference = reference_of(std::move(*decoded), id);
  // The grant id is dropped because the signature was never checked here, so this reference cannot
  // be used to authorize.
  reference.grant_id.reset();
  return reference;
}

}  // namespace zarvo
