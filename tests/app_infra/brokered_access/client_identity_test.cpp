// Client labels: what is dropped, collapsed, lowercased and cut, and the identity built on them.
#include "app_infra/brokered_access/client_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zarvo {
namespace {

// Each row gives one raw label with the expected display_client_label result and the expected
// normalize_client_label result. A nullopt normalized value marks a label left with nothing that
// can name a client, even where a display string such as "---" survives.
TEST(ClientIdentity, LabelsAreCleanedCollapsedLowercasedAndCut) {
  struct Case {
    const char* what;
    std::string label;
    std::string display;
    std::optional<std::string> normalized;
  };
  // 119 bytes is one short of the 120-byte cap. A two-byte character appended after it fills bytes
  // 120 and 121 and is dropped whole rather than split. An appended " bcd" leaves the cut ending
  // in a space, which is trimmed. Both rows come back as a119.
  const std::string a119(119, 'a');
  const Case cases[] = {
      {"tab between words, blanks around", " \tCodex\tAgent  ", "Codex Agent", "codex agent"},
      {"zero-width space and byte order mark inside a word", "co\u200Bde\uFEFFx", "codex", "codex"},
      {"hyphens and low lines kept for display, spaces when normalized", "My-Agent__Tool",
       "My-Agent__Tool", "my agent tool"},
      {"a run of hyphens, low lines and blanks is one space", "A -_ \t_B", "A -_ _B", "a b"},
      {"control characters become spaces",
       "a\x01\x7F"
       "b\u0085c",
       "a b c", "a b c"},
      {"Unicode white space collapses", "x\u00A0\u3000y\u2029", "x y", "x y"},
      {"final sigma", "ΟΔΟΣ ΣΑΣ", "ΟΔΟΣ ΣΑΣ", "οδος σας"},
      {"lowercase that grows a character", "İ", "İ", "i\u0307"},
      {"non-ASCII case", "ÉCOLE", "ÉCOLE", "école"},
      {"200 ASCII letters", std::string(200, 'Q'), std::string(120, 'Q'), std::string(120, 'q')},
      {"byte 120 and 121 inside one character", a119 + "é", a119, a119},
      {"a cut that ends in a space", a119 + " bcd", a119, a119},
      {"NUL characters only", std::string(5, '\0'), "", std::nullopt},
      {"ill-formed UTF-8 reads as the replacement character", "a\xFFz", "a\uFFFDz", "a\uFFFDz"},
      {"empty", "", "", std::nullopt},
      {"white space only", " \t\n\u3000", "", std::nullopt},
      {"three hyphens", "---", "---", std::nullopt},
      {"only dropped code points", "\u200B\u2060\U000E0001", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The same input goes to both functions, so the display and normalized rules stay pinned to
    // each other row by row.
    EXPECT_EQ(display_client_label(c.label), c.display) << c.what;
    EXPECT_EQ(normalize_client_label(c.label), c.normalized) << c.what;
  }
}

TEST(ClientIdentity, LowercaseLongerThanTheLabelIsCappedAgain) {
  // 60 dotted capital I (two bytes each) lowercase to 60 three-byte sequences.
  std::string dotted;
  for (int i = 0; i < 60; ++i) dotted += "İ";
  // 60 two-byte characters fill the cap exactly, so display keeps them all. Lowercasing makes 180
  // bytes, which the normalized form cuts back to 120, that is 40 three-byte pairs.
  ASSERT_EQ(dotted.size(), 120u);
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "i\u0307";
  EXPECT_EQ(display_client_label(dotted), dotted);
  EXPECT_EQ(normalize_client_label(dotted), expected);
}

TEST(ClientIdentity, CapLeavesShortTextUntrimmed) {
  // Under the cap nothing is trimmed. With 121 blanks the text is cut to 120 and then trimmed,
  // leaving the empty string.
  EXPECT_EQ(cap_client_label("  a  "), "  a  ");
  EXPECT_EQ(cap_client_label(std::string(120, ' ')), std::string(120, ' '));
  EXPECT_EQ(cap_client_label(std::string(121, ' ')), "");
}

TEST(ClientIdentity, IdentityKeepsTheDisplayOfTheLabelAsGiven) {
  auto identity = BrokerClientIdentity::create(" Claude_Code ", BrokerClientIdentitySource::Env);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->label, "Claude_Code");
  EXPECT_EQ(identity->normalized_label, "claude code");
  EXPECT_EQ(identity->source, BrokerClientIdentitySource::Env);

  // Labels that are empty, blank, only separators or only a dropped code point are refused with
  // one fixed message.
  for (const char* invalid : {"", "   ", "-_-", "\u200B"}) {
    auto refused = BrokerClientIdentity::create(invalid, BrokerClientIdentitySource::Explicit);
    ASSERT_FALSE(refused) << invalid;
    EXPECT_EQ(refused.error().kind(), AppInfraError::Kind::Message);
    EXPECT_EQ(refused.error().message(), "CLI Access client name is invalid");
  }

  const auto fallback = BrokerClientIdentity::default_cli();
  EXPECT_EQ(fallback.label, "zarvo CLI");
  EXPECT_EQ(fallback.normalized_label, "zarvo cli");
  EXPECT_EQ(client_identity_source_name(fallback.source), "defaulted");
  EXPECT_EQ(default_grant_normalized_label(), "zarvo cli");
}

// A stored source is read either as a lowercase name or as an object with that name as its single
// key and null as its value. A capitalised name, another JSON type or a non-null value fails with
// the reader's message.
TEST(ClientIdentity, StoredSourcesReadByNameOrAsSingleKeyObject) {
  struct Case {
    const char* text;
    std::string name;  // of the source read, or the error
  };
  const Case cases[] = {
      {R"("explicit")", "explicit"},
      {R"("env")", "env"},
      {R"({"inferred":null})", "inferred"},
      {R"( "defaulted" )", "defaulted"},
      {R"("Explicit")",
       "unknown variant `Explicit`, expected one of `explicit`, `env`, `inferred`, `defaulted`"},
      {"3", "expected value"},
      {"null", "expected value"},
      {R"({"env":1})", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : cases) {
    StrictJsonReader reader(c.text);
    auto source = read_client_identity_source(reader);
    const std::string name =
        source ? std::string(client_identity_source_name(*source)) : source.error().message;
    EXPECT_EQ(name, c.name) << c.text;
  }
}

}  // namespace
}  // namespace zarvo
