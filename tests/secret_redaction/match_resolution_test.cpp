// The ordering of matches and the overlap rule, on hand-made match lists and on overlaps that real
// detectors produce.
#include "secret_redaction/match_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "secret_redaction/redact_text.h"
#include "secret_redaction/token_samples.h"

namespace zarvo::secret_redaction {
namespace {

using namespace samples;

struct Case {
  std::string name;
  std::vector<Match> matches;
  std::vector<Match> expected;
};

TEST(MatchResolution, OverlapsKeepTheEarlierUnlessTheLaterEndsLaterAndIsLonger) {
  const SecretKind a = SecretKind::API_KEY;
  const SecretKind t = SecretKind::ACCESS_TOKEN;
  const SecretKind p = SecretKind::PASSWORD;
  const Case cases[] = {
      {"same span keeps the kind collected first", {{4, 9, t}, {4, 9, a}}, {{4, 9, t}}},
      {"unsorted matches come out ascending", {{5, 9, a}, {0, 5, t}}, {{0, 5, t}, {5, 9, a}}},
      {"same start keeps the longer", {{0, 4, a}, {0, 9, t}}, {{0, 9, t}}},
      {"nested match is dropped", {{0, 10, a}, {2, 5, t}}, {{0, 10, a}}},
      {"later, longer, later-ending match replaces", {{0, 5, a}, {3, 12, t}}, {{3, 12, t}}},
      {"later-ending but shorter match is dropped", {{0, 10, a}, {8, 12, t}}, {{0, 10, a}}},
      {"later-ending match of equal length is dropped", {{0, 5, a}, {2, 7, t}}, {{0, 5, a}}},
      {"adjacent matches are both kept", {{0, 5, a}, {5, 9, t}}, {{0, 5, a}, {5, 9, t}}},
      {"empty match is ignored", {{3, 3, a}, {3, 6, t}}, {{3, 6, t}}},
      {"replacement is compared with the last kept match only",
       {{0, 4, p}, {4, 8, a}, {6, 20, t}},
       {{0, 4, p}, {6, 20, t}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(order_and_resolve_matches(c.matches), c.expected);
  }
}

TEST(MatchResolution, ReplacedMatchLeavesItsLeadingTextInClearAndDroppedMatchVanishesWhole) {
  // A password value runs into a key block's begin marker, up to its first blank. The block
  // replaces the password match when it is longer; otherwise it is dropped and its tail stays.
  const std::string block = pem_begin("") + "X" + pem_end("");
  EXPECT_EQ(redact_text("password=ab1" + block).text,
            "password=ab1" + marker(SecretKind::PRIVATE_KEY));
  EXPECT_EQ(redact_text("password=" + digits(60) + block).text,
            marker(SecretKind::PASSWORD) + " PRIVATE KEY-----X" + pem_end(""));
}

}  // namespace
}  // namespace zarvo::secret_redaction
