// Each detector of the redactor's table against one secret it must redact and near misses it must
// leave alone (wrong prefix, one character short, a missing part, a broken boundary), and what the
// detection pass keeps when the expression engine stops on its limit.
#include "secret_redaction/detectors.h"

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
  std::string text;
  std::string expected;
};

std::string twelve_words() {
  return "apple banana cherry delta eagle falcon grape hotel igloo jungle kiwi lemon";
}

std::vector<Case> detector_cases() {
  const std::string pk = marker(SecretKind::PRIVATE_KEY);
  const std::string cs = marker(SecretKind::CONNECTION_STRING);
  const std::string ak = marker(SecretKind::API_KEY);
  const std::string at = marker(SecretKind::ACCESS_TOKEN);
  const std::string pw = marker(SecretKind::PASSWORD);
  const std::string ac = marker(SecretKind::AUTH_CODE);
  const std::string ss = marker(SecretKind::SEED_SECRET);
  const std::string slack_hook = std::string("https://hooks.") + "slack.com/services/";
  return {
      // Private keys.
      {"pem block closed by another form",
       "x " + pem_begin("RSA ") + "\nMIIBOgIBAAJBAK\n" + pem_end("") + " y", "x " + pk + " y"},
      {"two pem blocks each end at the nearest end marker",
       pem_begin("EC ") + "AAA" + pem_end("EC ") + " mid " + pem_begin("OPENSSH ") + "BBB" +
           pem_end("DSA "),
       pk + " mid " + pk},
      {"unclosed pem block", pem_begin("") + "\nAAAA\n", pem_begin("") + "\nAAAA\n"},
      {"public key block",
       std::string("-----") + "BEGIN PUBLIC KEY-----AAA-----END PUBLIC KEY-----",
       std::string("-----") + "BEGIN PUBLIC KEY-----AAA-----END PUBLIC KEY-----"},
      // Connection strings.
      {"connection string with credentials",
       "dsn mongodb+srv://app_user:Zx9pQ2w@cluster0.mongo.internal/db end", "dsn " + cs + " end"},
      {"connection string without credentials", "postgres://db.internal:5432/app",
       "postgres://db.internal:5432/app"},
      // Vendor tokens over the whole text.
      {"openai project key", "use " + std::string("s") + "k-proj-" + alnum(40) + " now",
       "use " + ak + " now"},
      {"openai key preceded by a letter", "ta" + std::string("s") + "k-" + alnum(30),
       "ta" + std::string("s") + "k-" + alnum(30)},
      {"openai key one character short", std::string("s") + "k-" + alnum(23),
       std::string("s") + "k-" + alnum(23)},
      {"github token", "g" + std::string("hp_") + alnum(36), at},
      {"github token one character short", "g" + std::string("hs_") + alnum(29),
       "g" + std::string("hs_") + alnum(29)},
      {"github prefix in upper case", "G" + std::string("HP_") + alnum(36),
       "G" + std::string("HP_") + alnum(36)},
      {"json web token", "eyJ" + alnum(12) + "." + alnum(20) + "." + alnum(16), at},
      {"json web token after a broken one",
       "eyJ" + alnum(12) + " eyJ" + alnum(12) + "." + alnum(20) + "." + alnum(16),
       "eyJ" + alnum(12) + " " + at},
      {"json web token without signature", "eyJ" + alnum(12) + "." + alnum(20),
       "eyJ" + alnum(12) + "." + alnum(20)},
      {"slack token", "xo" + std::string("xb-") + digits(12) + "-" + alnum(24), at},
      {"slack token with unknown type letter",
       "xo" + std::string("xz-") + digits(12) + "-" + alnum(24),
       "xo" + std::string("xz-") + digits(12) + "-" + alnum(24)},
      {"bearer credential", "Authorization: Bearer " + alnum(32), "Authorization: " + at},
      {"bearer value one character short", "Bearer " + alnum(19), "Bearer " + alnum(19)},
      {"aws access key id", "id AK" + std::string("IA") + upper_alnum(16), "id " + ak},
      {"aws access key id seventeen characters long", "AS" + std::string("IA") + upper_alnum(17),
       "AS" + std::string("IA") + upper_alnum(17)},
      {"sendgrid key", "S" + std::string("G.") + alnum(22) + "." + alnum(43), ak},
      {"sendgrid key with short first part", "S" + std::string("G.") + alnum(15) + "." + alnum(43),
       "S" + std::string("G.") + alnum(15) + "." + alnum(43)},
      {"stripe restricted live key", "rk_" + std::string("live_") + alnum(24), ak},
      {"stripe restricted test key", "rk_" + std::string("test_") + alnum(24),
       "rk_" + std::string("test_") + alnum(24)},
      {"google api key", "AI" + std::string("za") + alnum(35), ak},
      {"google api key one character short", "AI" + std::string("za") + alnum(34),
       "AI" + std::string("za") + alnum(34)},
      {"google oauth token", "ya" + std::string("29.") + alnum(40), ak},
      {"google oauth token one character short", "ya" + std::string("29.") + alnum(39),
       "ya" + std::string("29.") + alnum(39)},
      {"gitlab token", "gl" + std::string("pat-") + alnum(20), ak},
      {"gitlab token one character short", "gl" + std::string("pat-") + alnum(19),
       "gl" + std::string("pat-") + alnum(19)},
      {"webhook signing secret", "wh" + std::string("sec_") + alnum(24), ak},
      {"webhook signing secret one character short", "wh" + std::string("sec_") + alnum(23),
       "wh" + std::string("sec_") + alnum(23)},
      {"slack webhook address needs no boundary",
       "x" + slack_hook + "T0" + upper_alnum(8) + "/B0" + upper_alnum(8) + "/" + alnum(24),
       "x" + at},
      {"slack webhook address over plain http",
       "http://hooks." + std::string("slack.com/services/") + alnum(30),
       "http://hooks." + std::string("slack.com/services/") + alnum(30)},
      // Label-anchored detectors: label, separator and value become one marker.
      {"api key label", "api_key = " + alnum(32), ak},
      {"secret key label with quoted value", "secret key: '" + alnum(24) + "'", ak},
      {"api key value one character short", "api_key = " + alnum(19), "api_key = " + alnum(19)},
      {"access token label", "access token: " + alnum(24), at},
      {"webhook secret label", "webhook_secret=" + alnum(24), at},
      {"access token value one character short", "access token: " + alnum(19),
       "access token: " + alnum(19)},
      {"password label", "password: Tr0ub4dor&3", pw},
      {"client secret label", "client_secret=" + alnum(16), pw},
      {"password value one character short", "password: hunter2", "password: hunter2"},
      {"verification code", "verification code: 482913", ac},
      {"two factor code of eight digits", "2FA code 12345678", ac},
      {"verification code of five digits", "verification code: 48291", "verification code: 48291"},
      {"one time code of nine digits", "otp 123456789", "otp 123456789"},
      {"seed phrase of twelve words", "seed phrase: " + twelve_words(), ss},
      {"seed phrase of eleven words",
       "seed phrase: apple banana cherry delta eagle falcon grape hotel igloo jungle kiwi",
       "seed phrase: apple banana cherry delta eagle falcon grape hotel igloo jungle kiwi"},
      {"mnemonic of twenty-five words keeps the twenty-fifth",
       "mnemonic = " + twelve_words() + " " + twelve_words() + " mango", ss + " mango"},
      // \b, \d and \s follow Unicode.
      {"token glued to a non-ASCII letter has no word start",
       "\xC3\xA9g" + std::string("hp_") + alnum(36), "\xC3\xA9g" + std::string("hp_") + alnum(36)},
      {"code in Arabic-Indic digits", "otp \xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6", ac},
      {"seed words parted by ideographic spaces", "mnemonic:" + repeat("\xE3\x80\x80word", 12), ss},
  };
}

TEST(Detectors, EachDetectorRedactsItsSecretAndSparesItsNearMisses) {
  for (const Case& c : detector_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact_text(c.text).text, c.expected);
  }
}

// A detector whose nested repetition backtracks without end on a run of 'a' that no 'b' or 'c'
// closes, so the engine reaches its match limit within a few dozen characters.
Detector runaway_detector(bool needs_evidence) {
  return Detector{RegexPattern("(?:a+)+[bc]"), SecretKind::PASSWORD, needs_evidence};
}

TEST(CollectDetectorMatches, EngineLimitMarksTheRestOfTheSearchedTextInsteadOfSkippingIt) {
  // "ab " [0, 3), a run the engine gives up on [3, 44), then " ac ab" [44, 50).
  const std::string stuck = "ab " + std::string(40, 'a') + "! ac ab";
  const SecretKind k = SecretKind::PASSWORD;
  struct Case {
    std::string name;
    bool needs_evidence;
    std::string text;
    std::vector<EvidenceWindow> windows;
    std::vector<Match> expected;
  };
  const Case cases[] = {
      {"engine that finishes reports its matches alone",
       false,
       "ab " + std::string(10, 'a') + "c",
       {},
       {{0, 2, k}, {3, 14, k}}},
      {"whole text: from the search it stopped in to the text's end",
       false,
       stuck,
       {},
       {{0, 2, k}, {2, 50, k, true}}},
      {"window: from the stop, shifted into the text, to the window's end; later windows run",
       true,
       stuck,
       {{0, 3}, {3, 44}, {44, 50}},
       {{0, 2, k}, {3, 44, k, true}, {45, 47, k}, {48, 50, k}}},
      {"evidence detector without windows runs nowhere", true, stuck, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Match> found;
    collect_detector_matches(runaway_detector(c.needs_evidence), c.text, c.windows, found);
    EXPECT_EQ(found, c.expected);
  }
}

}  // namespace
}  // namespace zarvo::secret_redaction
