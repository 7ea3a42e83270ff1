// The filters that drop placeholders and the redactor's own version tags, alone and inside
// redact_text.
#include "secret_redaction/redaction_filters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "secret_redaction/redact_text.h"
#include "secret_redaction/token_samples.h"

namespace zarvo::secret_redaction {
namespace {

using namespace samples;

struct FilterCase {
  std::string text;
  SecretKind kind;
  bool placeholder;
  bool diagnostic;
};

Match whole(const std::string& text, SecretKind kind) { return Match{0, text.size(), kind}; }

TEST(RedactionFilters, PlaceholdersAndVersionTagsAreDroppedAndLookalikesKept) {
  const SecretKind key = SecretKind::API_KEY;
  const SecretKind pwd = SecretKind::PASSWORD;
  const FilterCase cases[] = {
      {"<your-api-key>", key, true, false},
      {"api_key=<API_TOKEN>/next", key, true, false},
      {"a<b<c<secret>", key, true, false},
      {"<a>b<c password>", key, true, false},
      {"<TOKEN>x", key, false, false},
      {"<a>secret>", key, false, false},
      {"<key", key, false, false},
      {"token=your api key", key, true, false},
      {"YourToken", key, true, false},
      {"yourtokens", key, false, false},
      {"changeme", key, true, false},
      {"change_me'", key, true, false},
      {"changemeNow1", key, false, false},
      {"see/Example", key, true, false},
      {"examples", key, false, false},
      {"redis://default:password@cache", key, true, false},
      {"user:password@host", key, true, false},
      {"xPassword@y", key, false, false},
      {"password letmeinplease", pwd, true, false},
      {"password letmeinplease", key, false, false},
      {"password: letmeinplease", pwd, false, false},
      {"password=letmeinplease", pwd, false, false},
      {"password letmein99", pwd, false, false},
      {"token secret-redaction-v2", key, false, true},
      {"SECRET-REDACTION-V10", key, false, true},
      {"secret-redaction-v2x", key, false, false},
      {"secret-redaction-v", key, false, false},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_placeholder_match(c.text, whole(c.text, c.kind)), c.placeholder);
    EXPECT_EQ(is_non_secret_diagnostic_match(c.text, whole(c.text, c.kind)), c.diagnostic);
  }
}

TEST(RedactionFilters, FiltersReadOnlyTheMatchedText) {
  const std::string text = "example " + alnum(10) + " changeme";
  EXPECT_FALSE(is_placeholder_match(text, Match{8, 18, SecretKind::API_KEY}));
  EXPECT_TRUE(is_placeholder_match(text, Match{0, 8, SecretKind::API_KEY}));
  const std::string tagged = "secret-redaction-v2 " + alnum(10);
  EXPECT_FALSE(is_non_secret_diagnostic_match(tagged, Match{20, 30, SecretKind::API_KEY}));
}

// The angle-bracket alternative is anchored differently from its plain form so that it stays
// linear; on any text both must agree on whether there is a match.
TEST(RedactionFilters, LinearPlaceholderExpressionAgreesWithItsPlainForm) {
  const RegexPattern plain(
      R"((?i)(?:<[^>]*(?:key|token|secret|password)[^>]*>|your[-_ ]?(?:api[-_ ]?)?(?:key|token|secret|password)|changeme|change[-_ ]?me|example)(?:[/?#&@\s'"]|$))");
  const char* const atoms[] = {"<",  ">",        "key", "Token", "a",        " ", "/",      "x",
                               "<>", "your-key", "ke",  "y",     "\xC3\xA9", "'", "example"};
  std::mt19937 random(20240611);
  int positives = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (unsigned n = random() % 12; n > 0; --n) text += atoms[random() % std::size(atoms)];
    const bool expected = plain.matches_anywhere(text);
    positives += expected ? 1 : 0;
    ASSERT_EQ(PLACEHOLDER_SECRET_VALUE().matches_anywhere(text), expected) << text;
  }
  EXPECT_GT(positives, 1000);
}

TEST(RedactionFilters, FilteredMatchesStayInClearText) {
  const std::string cases[] = {
      "postgres://user:password@db.internal/app",
      "password: changeme",
      "password: secret-redaction-v2",
      "password forgotten",
      "api_key=" + alnum(24) + "/example",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const RedactionOutcome outcome = redact_text(text);
    EXPECT_EQ(outcome.text, text);
    EXPECT_TRUE(outcome.spans.empty());
  }
}

}  // namespace
}  // namespace zarvo::secret_redaction
