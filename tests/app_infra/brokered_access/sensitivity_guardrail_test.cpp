// The sensitivity guardrail: whole-word matching of the five word lists through punctuation,
// case, other scripts and words that merely contain a listed word.
#include "app_infra/brokered_access/sensitivity_guardrail.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_infra/lexical/lexical_relevance.h"

namespace zarvo::sensitivity {
namespace {

using Category = std::optional<SensitiveCategory>;
constexpr auto kHealth = SensitiveCategory::Health;
constexpr auto kSexuality = SensitiveCategory::Sexuality;
constexpr auto kReligion = SensitiveCategory::Religion;
constexpr auto kPolitics = SensitiveCategory::Politics;
constexpr auto kCircumstances = SensitiveCategory::Circumstances;

TEST(SensitivityNormalize, PadsLowercaseWordsWithSingleSpaces) {
  struct Case {
    const char* text;
    const char* normalized;
  };
  const Case cases[] = {
      {"Mental-Health!!", " mental health "},
      {"", " "},
      {"  ,, ", " "},
      {"  A  b\t\nC  ", " a b c "},
      {"\xC3\x80"
       "B\xC3\x89",
       " \xC3\xA0"
       "b\xC3\xA9 "},  // ÀBÉ
      // LATIN CAPITAL I WITH DOT ABOVE lowercases in full to "i" + COMBINING DOT ABOVE.
      {"\xC4\xB0slam", " i\xCC\x87slam "},
      // One character at a time: a final capital sigma becomes the ordinary small sigma.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", " \xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83 "},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.text), c.normalized) << c.text;
}

TEST(SensitivityNormalize, LowercasesPerCharacterWhereTheScorerLowercasesWholeWords) {
  const std::string odos = "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3";       // ΟΔΟΣ
  EXPECT_EQ(normalize(odos), " \xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83 ");  // ...σ
  EXPECT_EQ(lexical::query_tokens(odos),
            std::vector<std::string>{"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"});  // ...ς
}

TEST(SensitivityGuardrail, ClassesOnlyWholeWordsAndPhrasesInListOrder) {
  struct Case {
    const char* first;
    const char* second;
    Category category;
  };
  const Case cases[] = {
      {"Fixing a race condition", "", kCircumstances},
      {"Racecar telemetry", "", std::nullopt},
      {"Talked about mental", "health plans", kHealth},  // a phrase across the two texts
      {"mental", "", std::nullopt},
      {"Weight-Loss tracker", "", kHealth},
      {"LGBTQ+ meetup", "", kSexuality},
      {"Therapy before the election", "", kHealth},  // health is tried before politics
      {"", "Voting guide", kPolitics},
      {"Church bazaar", "", kReligion},
      // Inside longer words, and plurals or forms that are not listed.
      {"Stroked the cat", "", std::nullopt},
      {"Transit planning", "", std::nullopt},
      {"Django templates", "", std::nullopt},
      {"Group therapies", "", std::nullopt},
      {"Campaigns dashboard", "", std::nullopt},
      {"Symptoms list", "", kHealth},
      // Letters and digits of any script join the term into a longer word.
      {"covid19 dashboard", "", std::nullopt},
      {"covid-19 dashboard", "", kHealth},
      {"\xC3\xA9stroke", "", std::nullopt},    // éstroke
      {"election\xD9\xA3", "", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {"\xE2\x85\xAB"
       "church",
       "", std::nullopt},                   // ROMAN NUMERAL TWELVE
      {"faith\xC2\xB2", "", std::nullopt},  // SUPERSCRIPT TWO
      {"\xE6\x95\x99"
       "church",
       "", std::nullopt},  // a CJK letter
      // Symbols, punctuation and other spaces separate.
      {"church\xE2\x84\xA2", "", kReligion},  // TRADE MARK SIGN
      {"\xC2\xAB"
       "faith\xC2\xBB",
       "", kReligion},                               // «faith»
      {"politics\xE2\x80\x94today", "", kPolitics},  // EM DASH
      {"mental\xC2\xA0health", "", kHealth},         // NO-BREAK SPACE
      {"green_card", "", kCircumstances},
      // Case.
      {"DEPRESSION", "", kHealth},
      {"Laid Off", "", kCircumstances},
      {"\xC4\xB0SLAM", "", std::nullopt},  // İSLAM lowercases to a dotted i
      {"ISLAM", "", kReligion},
      // Other scripts: the lists hold English words only.
      {"\xD1\x86\xD0\xB5\xD1\x80\xD0\xBA\xD0\xBE\xD0\xB2\xD1\x8C", "", std::nullopt},  // церковь
      {"\xCE\x91\xCE\xA3\xCE\x98\xCE\x95\xCE\x9D\xCE\x95\xCE\x99\xCE\x91", "", std::nullopt},
      {"\xEF\xBC\xA3\xEF\xBC\xA8\xEF\xBC\xB5\xEF\xBC\xB2\xEF\xBC\xA3\xEF\xBC\xA8", "",
       std::nullopt},  // FULLWIDTH CHURCH
      {"\xE6\x95\x99\xE4\xBC\x9A church", "", kReligion},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(category_of(c.first, c.second), c.category) << c.first << " | " << c.second;
    EXPECT_EQ(is_sensitive(c.first, c.second), c.category.has_value()) << c.first;
  }
}

TEST(SensitivityGuardrail, EveryListWordMatchesAloneAndNeverInsideALongerWord) {
  struct Case {
    SensitiveCategory category;
    std::size_t size;
  };
  const Case lists[] = {
      {kHealth, 40}, {kSexuality, 15}, {kReligion, 26}, {kPolitics, 21}, {kCircumstances, 32}};
  for (const auto& list : lists) {
    const auto words = sensitive_words(list.category);
    EXPECT_EQ(words.size(), list.size);
    for (const std::string_view word_view : words) {
      const std::string word(word_view);
      EXPECT_EQ(category_of("Notes: " + word + ".", ""), list.category) << word;
      std::string upper = word;
      for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
      EXPECT_EQ(category_of("", upper), list.category) << upper;
      // Both ends joined to a letter or digit: a phrase such as "eating disorder" ends in a
      // word of its own list, so one end alone would still leave a listed word whole.
      EXPECT_FALSE(is_sensitive("9" + word + "x", "")) << word;
      EXPECT_FALSE(is_sensitive("x" + word + "9", "")) << word;
      EXPECT_FALSE(is_sensitive("\xC3\xA9" + word + "\xC3\xA9", "")) << word;
    }
  }
}

TEST(SensitivityMatchesAny, MatchesWholeNormalizedWordsOfTheGivenList) {
  const std::string_view lgbt[] = {"lgbt"};
  const std::string_view lgbtq[] = {"lgbtq"};
  const std::string_view phrase[] = {"Weight-Loss"};
  EXPECT_FALSE(matches_any(normalize("LGBTQ+"), lgbt));
  EXPECT_TRUE(matches_any(normalize("LGBTQ+"), lgbtq));
  EXPECT_TRUE(matches_any(normalize("on weight loss"), phrase));
  EXPECT_FALSE(matches_any(normalize("weight, then loss"), phrase));
  EXPECT_FALSE(matches_any(normalize("anything"), {}));
}

}  // namespace
}  // namespace zarvo::sensitivity
