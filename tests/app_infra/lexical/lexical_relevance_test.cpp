// Tokenizing, stemming and scoring for lexical relevance, with the byte-length and whole-word
// lowercasing rules that tell query tokens from document words.
#include "app_infra/lexical/lexical_relevance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app_infra/lexical/word_characters.h"

namespace zarvo::lexical {
namespace {

using Tokens = std::vector<std::string>;

TEST(Stem, StripsTheFirstApplicableSuffixThenADoubledConsonantAndAFinalE) {
  struct Case {
    const char* word;
    const char* stem;
  };
  const Case cases[] = {
      {"running", "run"},
      {"stopped", "stop"},
      {"studies", "stud"},
      {"tried", "tri"},
      {"cries", "cri"},
      {"quickly", "quick"},
      {"apply", "app"},
      {"supposedly", "suppos"},
      {"meetings", "meeting"},
      {"make", "mak"},
      {"makes", "mak"},
      {"called", "cal"},
      {"ages", "age"},
      {"sees", "see"},
      {"sing", "sing"},
      {"business", "busines"},
      {"", ""},
      {"s", "s"},
      {"is", "is"},
      {"bus", "bus"},
      {"thing", "thing"},
      {"ring", "ring"},
      {"buzz", "buz"},
      {"free", "fre"},
      {"seeing", "see"},
      {"added", "add"},
      {"pass", "pas"},
      {"fully", "ful"},
      {"boss", "bos"},
      {"ALLS", "ALLS"},
      {"BUZZ", "BUZ"},
      // "ing" only from 6 bytes, "edly" only from 7, "ied"/"ies" only from 6.
      {"being", "being"},
      {"fedly", "fed"},
      {"dies", "die"},
      // Bytes, not characters: a doubled non-ASCII letter stays.
      {"caf\xC3\xA9\xC3\xA9", "caf\xC3\xA9\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(stem(c.word), c.stem) << c.word;
}

TEST(QueryTokens, DropsStopwordsAndShortWordsAndKeepsFirstOccurrenceOrder) {
  struct Case {
    const char* query;
    Tokens tokens;
  };
  const Case cases[] = {
      {"Meetings about the quarterly budget and hiring", {"meeting", "quarter", "budget", "hir"}},
      {"What did we decide about hiring? Hired, hires, HIRING", {"decid", "hir"}},
      {"the and of to we", {}},
      {"", {}},
      {"2024", {"2024"}},
      {"budget-2024/budget", {"budget", "2024"}},
      // A stopword is compared before stemming: "being" goes, "beings" stays.
      {"Being beings", {"being"}},
      // Separators are every character that is not a letter or a number.
      {"r\xC3\xA9sum\xC3\xA9\xE2\x80\x94"
       "caf\xC3\xA9",
       {"r\xC3\xA9sum\xC3\xA9", "caf\xC3\xA9"}},
      // Ill-formed UTF-8 separates words instead of joining them.
      {"budget\xFFplan", {"budget", "plan"}},
  };
  for (const auto& c : cases) EXPECT_EQ(query_tokens(c.query), c.tokens) << c.query;
}

TEST(QueryTokens, LowercaseTheWholeWordSoAFinalCapitalSigmaBecomesFinalSmallSigma) {
  // ΟΔΟΣ: the last sigma ends the word; ΣΟΦΙΑ: the first does not.
  EXPECT_EQ(query_tokens("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"),
            Tokens{"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"});
  EXPECT_EQ(query_tokens("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91"),
            Tokens{"\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"});
  EXPECT_TRUE(
      doc_words("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3").contains("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"));
}

TEST(LexicalLength, QueryTestsLengthAfterLoweringAndDocumentsBefore) {
  // KELVIN SIGN + "a": 4 bytes, lowercased "ka": 2 bytes.
  const std::string kelvin_a =
      "\xE2\x84\xAA"
      "a";
  EXPECT_EQ(query_tokens(kelvin_a), Tokens{});
  EXPECT_EQ(doc_words(kelvin_a), DocumentWords{"ka"});
  // LATIN CAPITAL I WITH DOT ABOVE: 2 bytes, lowercased "i" + COMBINING DOT ABOVE: 3 bytes.
  const std::string dotted_i = "\xC4\xB0";
  EXPECT_EQ(query_tokens(dotted_i), Tokens{"i\xCC\x87"});
  EXPECT_EQ(doc_words(dotted_i), DocumentWords{});
}

TEST(DocWords, KeepsStopwordsAndStemsEveryWordOfThreeBytesOrMore) {
  EXPECT_EQ(doc_words("The Meetings, at HIRING time; ok"),
            (DocumentWords{"the", "meeting", "hir", "tim"}));
  EXPECT_EQ(doc_words(""), DocumentWords{});
}

TEST(DocumentFrequencies, CountsTheSetsHoldingEachTokenWithZeroForTheRest) {
  const std::vector<DocumentWords> sets = {{"budget", "plan"}, {"budget"}, {"hir"}};
  const DocumentFrequencies expected = {{"budget", 2}, {"hir", 1}, {"absent", 0}};
  EXPECT_EQ(document_frequencies({"budget", "hir", "absent"}, sets), expected);
  const DocumentFrequencies none = {{"budget", 0}};
  EXPECT_EQ(document_frequencies({"budget"}, {}), none);
}

TEST(OverlapScore, WeighsRareTokensAboveCommonOnesAndNeverMatchesSubstrings) {
  const std::vector<DocumentWords> sets = {{"rare", "common"}, {"common"}, {"common", "brunch"}};
  const Tokens tokens = {"rare", "common", "run"};
  const auto df = document_frequencies(tokens, sets);
  struct Case {
    std::size_t set;
    double score;
  };
  const Case cases[] = {
      {0, 1.0 + std::log(4.0 / 2.0) + 1.0},  // ≈ 2.6931
      {1, 1.0},                              // a token in every candidate adds exactly 1
      {2, 1.0},                              // "brunch" does not hold "run"
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(overlap_score(tokens, sets[c.set], df, 3), c.score, 1e-12) << c.set;
  }
  EXPECT_NEAR(overlap_score(tokens, sets[0], df, 3), 2.6931, 1e-4);
  EXPECT_EQ(overlap_score({}, sets[0], df, 3), 0.0);
  EXPECT_EQ(overlap_score(tokens, {"brunch"}, df, 3), 0.0);
  // A token missing from the frequencies counts as found nowhere: 1 + ln(4 / 1).
  EXPECT_NEAR(overlap_score({"rare"}, sets[0], {}, 3), 1.0 + std::log(4.0), 1e-12);
}

TEST(WordCharacters, LettersAndEveryNumberCategoryJoinWordsAndAllElseSeparates) {
  struct Case {
    const char* text;
    Tokens words;
  };
  const Case cases[] = {
      {"abc123", {"abc123"}},
      {"x\xD9\xA3y", {"x\xD9\xA3y"}},  // ARABIC-INDIC DIGIT THREE (Nd)
      {"x\xE2\x85\xAB"
       "y",
       {"x\xE2\x85\xAB"
        "y"}},                                                     // ROMAN NUMERAL TWELVE (Nl)
      {"x\xC2\xB2y", {"x\xC2\xB2y"}},                              // SUPERSCRIPT TWO (No)
      {"\xE6\x95\x99\xE4\xBC\x9A", {"\xE6\x95\x99\xE4\xBC\x9A"}},  // CJK letters
      {"a_b", {"a", "b"}},
      {"a\xC2\xA0"
       "b",
       {"a", "b"}},  // NO-BREAK SPACE
      {"a\xE2\x84\xA2"
       "b",
       {"a", "b"}},  // TRADE MARK SIGN (So)
      {"a\xCC\x81"
       "b",
       {"a", "b"}},  // COMBINING ACUTE ACCENT is not Alphabetic
  };
  for (const auto& c : cases) EXPECT_EQ(split_words(c.text), c.words) << c.text;
}

}  // namespace
}  // namespace zarvo::lexical
