// Opaque result ids: the exact signature, the encoded form, and every way a presented id can fail
// to decode.
#include "app_infra/brokered_access/opaque_ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace zarvo {
namespace {

// Fills the secret with 1, 2, 3, and so on, so the known answers can be recomputed from the size
// alone.
std::vector<std::uint8_t> counting_secret(std::size_t size) {
  std::vector<std::uint8_t> secret(size);
  std::iota(secret.begin(), secret.end(), std::uint8_t{1});
  return secret;
}

const std::vector<std::uint8_t> kSecret = counting_secret(32);

// Joins a payload to its signature with a dot, the form every full id takes.
std::string signed_id(const std::string& payload) {
  return payload + "." + opaque_signature(payload, kSecret);
}

// The signature is lowercase hex, 32 characters for the 16 bytes kept.
TEST(OpaqueIds, SignatureIsTheTruncatedDigestOfSecretColonPayload) {
  // Known answers of SHA-256(secret ":" payload), first 16 bytes, computed independently.
  EXPECT_EQ(opaque_signature("fff:gg1", kSecret), "32f312ddcaf35fba988909b9f6b4dc09");
  // A 64-byte secret enters the digest whole.
  EXPECT_EQ(opaque_signature("fff:gg1", counting_secret(64)), "362702168e9b6a49a03d66620700f0e6");
}

// The payload is a kind letter, the row id in lowercase hex without leading zeros, then ":g" and
// the grant id when one is given; 255 gives "ff" and 26 gives "1a". Negative rows are written as
// 0, an empty grant id still leaves ":g", and any kind other than frame or audio becomes "x".
TEST(OpaqueIds, EncodesKindRowIdAndGrantInThePayload) {
  struct Case {
    std::string kind;
    std::int64_t row_id;
    std::optional<std::string> grant_id;
    std::string payload;
  };
  const Case cases[] = {
      {"frame", 255, "g1", "fff:gg1"},
      {"audio", 26, "g-2", "a1a:gg-2"},
      {"frame", 0, "g1", "f0:gg1"},
      {"frame", -7, "g1", "f0:gg1"},
      {"frame", INT64_MAX, "", "f7fffffffffffffff:g"},
      {"frame", 16, std::nullopt, "f10"},
      {"screen", 1, "g1", "x1:gg1"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> grant;
    if (c.grant_id) grant = *c.grant_id;
    EXPECT_EQ(encode_signed_opaque_id(c.kind, c.row_id, grant, kSecret), signed_id(c.payload))
        << c.payload;
  }
}

// Decoding puts the row into the frame or audio member by kind. It keeps everything after ":g" as
// the grant id even when that holds a colon, and stores the whole presented text as the last
// member.
TEST(OpaqueIds, SignedIdsRoundTripToTheirReference) {
  const std::string frame = encode_signed_opaque_id("frame", 255, "g1", kSecret);
  EXPECT_EQ(decode_signed_opaque_id(frame, kSecret),
            (BrokerOpaqueCaptureReference{"frame", 255, std::nullopt, "g1", frame}));
  const std::string audio = encode_signed_opaque_id("audio", 9, "grant:g", kSecret);
  EXPECT_EQ(decode_signed_opaque_id(audio, kSecret),
            (BrokerOpaqueCaptureReference{"audio", std::nullopt, 9, "grant:g", audio}));
  const std::string unbound = encode_signed_opaque_id("frame", 3, std::nullopt, kSecret);
  EXPECT_EQ(decode_signed_opaque_id(unbound, kSecret),
            (BrokerOpaqueCaptureReference{"frame", 3, std::nullopt, std::nullopt, unbound}));
}

// The signature must be exactly 32 lowercase hex characters made with this secret. The payload
// needs a known lowercase kind letter and at least one hex digit, and "f8000000000000000" is one
// past INT64_MAX.
TEST(OpaqueIds, MalformedOrForgedIdsDoNotDecode) {
  const std::string good = encode_signed_opaque_id("frame", 255, "g1", kSecret);
  const std::string signature = good.substr(good.find('.') + 1);
  std::string upper = signature;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string name;
    std::string id;
  };
  // The "x" that unknown kinds encode to does not decode. An encoded id whose grant id holds a dot
  // fails too, so such grant ids cannot be bound.
  const Case cases[] = {
      {"no dot", "fff:gg1" + signature},
      {"short signature", "fff:gg1." + signature.substr(1)},
      {"long signature", good + "0"},
      {"upper-case signature", "fff:gg1." + upper},
      {"bad hex in signature", "fff:gg1." + signature.substr(0, 31) + "g"},
      {"signature of another secret",
       "fff:gg1." + opaque_signature("fff:gg1", counting_secret(33))},
      {"empty payload", signed_id("")},
      {"kind letter alone", signed_id("f:gg1")},
      {"unknown kind letter", signed_id("x1:gg1")},
      {"upper-case kind letter", signed_id("F1:gg1")},
      {"letter outside hex", signed_id("fz:gg1")},
      {"sign alone", signed_id("f-:gg1")},
      {"space in row id", signed_id("f 1:gg1")},
      {"row id beyond 64 bits", signed_id("f10000000000000000:gg1")},
      {"row id just beyond the signed range", signed_id("f8000000000000000:gg1")},
      {"grant id containing a dot", encode_signed_opaque_id("frame", 1, "g.1", kSecret)},
      {"empty text", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_signed_opaque_id(c.id, kSecret), std::nullopt) << c.name;
  }
}

// Each of the 8 bits of every character is flipped in turn. A change in the payload breaks the
// signature, and a change in the signature alters its value or its form.
TEST(OpaqueIds, FlippingAnyBitOfAnIdMakesItInvalid) {
  const std::string good = encode_signed_opaque_id("audio", 0x2a, "grant-7", kSecret);
  ASSERT_TRUE(decode_signed_opaque_id(good, kSecret));
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = good;
      flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
      EXPECT_EQ(decode_signed_opaque_id(flipped, kSecret), std::nullopt)
          << "byte " << i << " bit " << bit;
    }
  }
}

// An optional + or - sign is allowed and hex digits read in either case, reaching INT64_MIN
// exactly. The grant runs from the first ":g" up to a dot, so "x:gy" stays whole, ".anything" is
// dropped and "a-1:g" gives an empty grant. Junk after the digits or a missing kind letter fails.
TEST(OpaqueIds, PayloadRowIdsReadAsSignedHexadecimal) {
  struct Case {
    std::string text;
    std::optional<OpaquePayload> payload;
  };
  const Case cases[] = {
      {"f+1f", OpaquePayload{"frame", 31, std::nullopt}},
      {"fFF", OpaquePayload{"frame", 255, std::nullopt}},
      {"a-1:g", OpaquePayload{"audio", -1, ""}},
      {"f-8000000000000000", OpaquePayload{"frame", INT64_MIN, std::nullopt}},
      {"f7fffffffffffffff:gx:gy", OpaquePayload{"frame", INT64_MAX, "x:gy"}},
      {"f1:gg1.anything", OpaquePayload{"frame", 1, "g1"}},
      {"f", std::nullopt},
      {"f-8000000000000001", std::nullopt},
      {"f+", std::nullopt},
      {"f1x", std::nullopt},
      {":gg1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_opaque_payload(c.text), c.payload) << c.text;
}

// Only the text before any dot is read, so the signature is never checked and the grant is always
// dropped; the kind letter must still be f or a.
TEST(OpaqueIds, CaptureReferenceIgnoresTheSignatureAndTheGrant) {
  struct Case {
    std::string id;
    std::optional<BrokerOpaqueCaptureReference> reference;
  };
  const std::string wrong = "fff:gg1.00000000000000000000000000000000";
  const Case cases[] = {
      {"fff:gg1",
       BrokerOpaqueCaptureReference{"frame", 255, std::nullopt, std::nullopt, "fff:gg1"}},
      {wrong, BrokerOpaqueCaptureReference{"frame", 255, std::nullopt, std::nullopt, wrong}},
      {"a10", BrokerOpaqueCaptureReference{"audio", std::nullopt, 16, std::nullopt, "a10"}},
      {"s1.00", std::nullopt},
      {"not an id", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(opaque_capture_reference(c.id), c.reference) << c.id;
}

// A shorter or empty signature is refused outright, and the same signature under another payload
// does not match.
TEST(OpaqueIds, SignatureComparisonNeedsEqualLengths) {
  const std::string signature = opaque_signature("f1", kSecret);
  EXPECT_TRUE(opaque_signature_matches("f1", signature, kSecret));
  EXPECT_FALSE(opaque_signature_matches("f1", signature.substr(0, 31), kSecret));
  EXPECT_FALSE(opaque_signature_matches("f1", "", kSecret));
  EXPECT_FALSE(opaque_signature_matches("f2", signature, kSecret));
}

}  // namespace
}  // namespace zarvo
