// The outcome of redact_text: the redacted text, marker spans in output coordinates, the version,
// and input that is not valid UTF-8.
#include "secret_redaction/redact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "secret_redaction/token_samples.h"

namespace zarvo::secret_redaction {
namespace {

using namespace samples;

std::string github_token() { return "g" + std::string("hp_") + alnum(36); }
std::string aws_key_id() { return "AK" + std::string("IA") + upper_alnum(16); }

TEST(RedactText, EmptyTextYieldsEmptyOutcomeWithTheVersion) {
  for (const RedactionOutcome& outcome : {redact_text(""), redact_searchable_text("")}) {
    EXPECT_EQ(outcome.text, "");
    EXPECT_TRUE(outcome.spans.empty());
    EXPECT_EQ(outcome.detector_version, "secret-redaction-v2");
  }
}

void expect_spans_point_at_markers(const RedactionOutcome& outcome) {
  for (const RedactedSpan& span : outcome.spans) {
    EXPECT_EQ(outcome.text.substr(span.start, span.end - span.start),
              secret_kind_marker(span.kind));
  }
}

struct SpanCase {
  std::string name;
  std::string text;
  std::string expected;
  std::vector<RedactedSpan> spans;
};

TEST(RedactText, SpansAreByteOffsetsOfTheMarkersInTheRedactedText) {
  const std::string at = marker(SecretKind::ACCESS_TOKEN);
  const std::string ak = marker(SecretKind::API_KEY);
  const std::string pk = marker(SecretKind::PRIVATE_KEY);
  const std::string japanese =
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ";  // three characters, 9 bytes
  const SpanCase cases[] = {
      {"two secrets with text between",
       "a " + github_token() + " b " + aws_key_id() + " c",
       "a " + at + " b " + ak + " c",
       {{2, 33, SecretKind::ACCESS_TOKEN}, {36, 62, SecretKind::API_KEY}}},
      {"multi-byte text before the secret",
       japanese + github_token() + " \xC3\xA9",
       japanese + at + " \xC3\xA9",
       {{10, 41, SecretKind::ACCESS_TOKEN}}},
      {"adjacent matches give two markers side by side",
       pem_begin("") + "AAA" + pem_end("") + std::string("s") + "k-" + alnum(30),
       pk + ak,
       {{0, 30, SecretKind::PRIVATE_KEY}, {30, 56, SecretKind::API_KEY}}},
      {"secret shorter than its marker grows the text",
       "otp 123456!",
       marker(SecretKind::AUTH_CODE) + "!",
       {{0, 28, SecretKind::AUTH_CODE}}},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RedactionOutcome outcome = redact_text(c.text);
    EXPECT_EQ(outcome.text, c.expected);
    EXPECT_EQ(outcome.spans, c.spans);
    expect_spans_point_at_markers(outcome);
  }
}

TEST(RedactText, EngineLimitRedactsTheUnsearchedRestInsteadOfReturningItInClear) {
  const std::string pk = marker(SecretKind::PRIVATE_KEY);
  // A body this long takes the private-key search past the engine's match limit.
  const std::string long_key = pem_begin("") + std::string(16 << 20, 'A') + pem_end("");
  const std::string short_key = pem_begin("EC ") + "AAA" + pem_end("EC ");
  const SpanCase cases[] = {
      {"key with a 16 MB body", long_key, pk, {{0, 30, SecretKind::PRIVATE_KEY}}},
      {"key found before the long one stands; the rest from its end is one marker",
       short_key + " mid " + long_key + " " + github_token(),
       pk + pk,
       {{0, 30, SecretKind::PRIVATE_KEY}, {30, 60, SecretKind::PRIVATE_KEY}}},
      {"the unsearched rest is kept even when it ends like a placeholder",
       "x " + long_key + " secret-redaction-v2 example",
       pk,
       {{0, 30, SecretKind::PRIVATE_KEY}}},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RedactionOutcome outcome = redact_text(c.text);
    if (outcome.text.size() > 1024) {
      ADD_FAILURE() << "the key came back in clear (" << outcome.text.size() << " bytes)";
      continue;
    }
    EXPECT_EQ(outcome.text, c.expected);
    EXPECT_EQ(outcome.spans, c.spans);
    expect_spans_point_at_markers(outcome);
  }
}

struct BytesCase {
  std::string name;
  std::string text;
  std::string expected;
};

TEST(RedactText, InvalidUtf8IsCopiedThroughAndMatchesAsReplacementCharacter) {
  const std::string at = marker(SecretKind::ACCESS_TOKEN);
  const BytesCase cases[] = {
      {"invalid bytes alone", "\xFF\xFE \x80", "\xFF\xFE \x80"},
      {"invalid byte before a secret", "\xC3 " + github_token(), "\xC3 " + at},
      {"cut sequence after a secret", github_token() + "\xE2\x82", at + "\xE2\x82"},
      {"surrogate and overlong forms around a secret",
       "\xED\xA0\x80" + std::string(" ") + github_token() + " \xC0\xAF",
       "\xED\xA0\x80 " + at + " \xC0\xAF"},
      {"invalid byte inside a password value is redacted with it",
       "password: ab\xFF"
       "cd1234",
       marker(SecretKind::PASSWORD)},
      {"invalid bytes count as characters of a window",
       "password:" + std::string(247, '\xFF') + "Sup3rHidden",
       marker(SecretKind::PASSWORD) + "den"},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RedactionOutcome outcome = redact_text(c.text);
    EXPECT_EQ(outcome.text, c.expected);
    expect_spans_point_at_markers(outcome);
  }
}

}  // namespace
}  // namespace zarvo::secret_redaction
