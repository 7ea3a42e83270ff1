// Speaker handles: their exact form, and every way a handle passed back as a filter is refused,
// as an invalid handle or as one outside the grants of the request.
#include "app_infra/brokered_access/speakers/speaker_handles.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "support/temp_dir.h"

namespace zarvo {
namespace {

using search::SearchSpeakerRefinement;

// Signs every handle in the first two tests. Verification uses the same secret.
const OpaqueSecret kSecret(32, 7);

// Grants in these tests differ only by id.
BrokerGrant grant(std::string id) { return BrokerGrant{.id = std::move(id), .label = "agent"}; }

// Signs a hand-written payload as "payload.signature", so cases can build handles the encoder
// never produces.
std::string signed_payload(const std::string& payload) {
  return payload + "." + opaque_signature(payload, kSecret);
}

TEST(SpeakerHandles, EncodeWritesKindLetterLowercaseHexAndGrantBeforeTheSignature) {
  // 26 is hex 1a. Person writes "p", then "s"+"p"+"1a", then ":g" and the grant "g1", giving
  // "sp1a:gg1".
  EXPECT_EQ(encode_speaker_handle("person", 26, "g1", kSecret), signed_payload("sp1a:gg1"));
  EXPECT_EQ(encode_speaker_handle("voice", 255, "g1", kSecret), signed_payload("svff:gg1"));
  // A kind other than "person" is written as "v", and a negative id is written as 0.
  EXPECT_EQ(encode_speaker_handle("anything", -5, "g1", kSecret), signed_payload("sv0:gg1"));
  // With no grant, the ":g…" suffix is left out entirely.
  EXPECT_EQ(encode_speaker_handle("person", 1, std::nullopt, kSecret), signed_payload("sp1"));

  // The span is not part of the signed payload. It matches the span-less handle below except for
  // the start and end fields.
  const auto voice = voice_handle(9, SpeakerSpan{100, 2500}, "g1", kSecret);
  EXPECT_EQ(voice, (BrokerSpeakerHandle{signed_payload("sv9:gg1"), "voice", 100, 2500}));
  EXPECT_EQ(voice_handle(9, std::nullopt, "g1", kSecret),
            (BrokerSpeakerHandle{signed_payload("sv9:gg1"), "voice", std::nullopt, std::nullopt}));
  EXPECT_EQ(
      person_handle(26, "g1", kSecret),
      (BrokerSpeakerHandle{signed_payload("sp1a:gg1"), "person", std::nullopt, std::nullopt}));
}

TEST(SpeakerHandles, VerificationRefusesForgedMalformedAndForeignHandles) {
  const std::string person = encode_speaker_handle("person", 26, "g1", kSecret);
  // The signature is everything after the first dot.
  const std::string sig = person.substr(person.find('.') + 1);
  // Upper-cased copy of the signature. The case below shows that verification accepts only
  // lowercase hex.
  std::string upper_sig = sig;
  for (auto& c : upper_sig) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string invalid(kInvalidSpeakerHandleMessage);
  const std::string outside(kOutsideScopeMessage);

  struct Case {
    std::string name;
    std::string handle;
    std::optional<SearchSpeakerRefinement> accepted;
    std::string refusal = "";
  };
  // Accepted payloads may use "+" or capital hex ("+1A" is 26) or a minus sign, because the
  // signature covers the exact text. 8000000000000000 hex is 2^63, one past the largest int64. An
  // altered grant breaks the signature, so it is invalid. Only genuine signatures without a
  // matching grant get the outside-scope refusal.
  const Case cases[] = {
      {"person handle", person, SearchSpeakerRefinement::person(26)},
      {"voice handle", encode_speaker_handle("voice", 300, "g1", kSecret),
       SearchSpeakerRefinement::cluster(300)},
      {"signed id with a plus sign and capital digits", signed_payload("sp+1A:gg1"),
       SearchSpeakerRefinement::person(26)},
      {"signed negative id", signed_payload("sv-2:gg1"), SearchSpeakerRefinement::cluster(-2)},
      {"signature in upper case", "sp1a:gg1." + upper_sig, std::nullopt, invalid},
      {"31 signature digits", "sp1a:gg1." + sig.substr(1), std::nullopt, invalid},
      {"33 signature digits", "sp1a:gg1." + sig + "0", std::nullopt, invalid},
      {"no dot", "sp1a:gg1", std::nullopt, invalid},
      {"grant part altered", "sp1a:gg2." + sig, std::nullopt, invalid},
      {"letter other than p or v", signed_payload("sx1a:gg1"), std::nullopt, invalid},
      {"payload not starting with s", signed_payload("fp1a:gg1"), std::nullopt, invalid},
      {"no number", signed_payload("sp:gg1"), std::nullopt, invalid},
      {"not a hexadecimal number", signed_payload("spz1:gg1"), std::nullopt, invalid},
      {"plus then minus", signed_payload("sp+-1:gg1"), std::nullopt, invalid},
      {"number past 64 bits", signed_payload("sp8000000000000000:gg1"), std::nullopt, invalid},
      {"an opaque result id", encode_signed_opaque_id("frame", 26, "g1", kSecret), std::nullopt,
       invalid},
      {"genuine handle without a grant", signed_payload("sp1a"), std::nullopt, outside},
      {"genuine handle of another grant", encode_speaker_handle("person", 26, "g0", kSecret),
       std::nullopt, outside},
      {"genuine handle with an empty grant", signed_payload("sp1a:g"), std::nullopt, outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only grant "g1" is held. "g0", an empty grant and a missing grant all fall outside it.
    const auto outcome = verify_speaker_handle(c.handle, {grant("g1")}, kSecret);
    if (c.accepted) {
      ASSERT_TRUE(std::holds_alternative<SearchSpeakerRefinement>(outcome));
      EXPECT_EQ(std::get<SearchSpeakerRefinement>(outcome), *c.accepted);
    } else {
      // A refusal, not an accepted refinement, is expected. Its message tells invalid from outside
      // apart.
      ASSERT_NE(refusal_of(outcome), nullptr);
      EXPECT_EQ(refusal_of(outcome)->message, c.refusal);
      EXPECT_TRUE(refusal_of(outcome)->refused);
    }
  }
}

TEST(SpeakerHandles, RefinementTrimsRefusesBlankAndRefusesAHandleOfAnEarlierGrant) {
  testing::TempDir config;
  // broker_speaker_refinement takes the config directory rather than a secret. Encoding with the
  // secret loaded from that same directory makes the handles verify.
  const auto secret = load_or_create_opaque_secret(config.path());
  ASSERT_TRUE(secret);
  const std::string old_grant_handle = encode_speaker_handle("person", 3, "g1", *secret);
  const std::string new_grant_handle = encode_speaker_handle("person", 3, "g2", *secret);
  // The client's grant g1 was replaced by g2.
  const std::vector<BrokerGrant> grants = {grant("g2")};

  // With no speaker given, the result is a success holding an empty refinement.
  const auto absent = broker_speaker_refinement(config.path(), grants, std::nullopt);
  ASSERT_TRUE(absent);
  EXPECT_EQ(std::get<std::optional<SearchSpeakerRefinement>>(*absent), std::nullopt);

  // Trimming also removes U+3000. Blank input is an error, not a refusal.
  const auto blank = broker_speaker_refinement(config.path(), grants, std::string(" \t\u3000"));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "invalid search request: speaker must be non-empty");

  // Surrounding whitespace is trimmed before the handle is verified.
  const auto padded =
      broker_speaker_refinement(config.path(), grants, " " + new_grant_handle + "\n");
  ASSERT_TRUE(padded);
  EXPECT_EQ(std::get<std::optional<SearchSpeakerRefinement>>(*padded),
            SearchSpeakerRefinement::person(3));

  // A validly signed handle of a grant no longer held is a successful result carrying a refusal,
  // not an error.
  const auto earlier = broker_speaker_refinement(config.path(), grants, old_grant_handle);
  ASSERT_TRUE(earlier);
  ASSERT_NE(refusal_of(*earlier), nullptr);
  EXPECT_EQ(refusal_of(*earlier)->message, kOutsideScopeMessage);
}

TEST(SpeakerHandles, ConflictTextIsExact) {
  // The message is compared character for character.
  EXPECT_EQ(speaker_screen_filter_conflict().message(),
            "invalid search request: speaker cannot be combined with app, windowTitle, url, or "
            "urlRegex: a speaker filter matches recorded audio, and audio carries no app, window "
            "title, or url to match against — ask for the speaker first, then search the screen "
            "filters over the times it returns");
}

}  // namespace
}  // namespace zarvo
