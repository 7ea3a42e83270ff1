// The query language: operators, residual text, the FTS5 expression and the errors with spans.
#include "app_infra/search/query.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_infra/search/fixed_clock.h"
#include "app_infra/search/query_fts.h"
#include "text/alphanumeric.h"
#include "text/utf8_encode.h"

namespace zarvo::search {
namespace {

using testing::fixed_clock;
using Kind = AudioSegmentSourceKind;

struct ExpectedError {
  std::string code;
  std::string token;
  std::uint32_t start;
  std::uint32_t end;
};

// A fixed clock at UTC noon-side of 2024-05-06, so that date operators resolve to one known day.
// For example, date:today becomes 2024-05-06T00:00:00Z through 2024-05-06T23:59:59.999Z, as the
// merge test expects.
LocalClock test_clock() { return fixed_clock("UTC", "2024-05-06T10:00:00Z"); }

// Each case pins the whole output of one parse: the FTS5 expression, the residual text, and every
// error in the order the parse reports it.
TEST(SearchQuery, BuildsTheFtsExpressionResidualTextAndErrors) {
  struct Case {
    std::string query;
    std::string fts;
    std::string residual;
    std::vector<ExpectedError> errors;
  };
  // The simple path yields phrases separated by blanks with no parentheses, while the advanced
  // path wraps its groups in parentheses. A lone single letter gives an empty expression ("a"),
  // and letters beside a longer word are dropped ("the a b cat's note"). Two single letters with
  // nothing longer are both searched ("a b").
  const Case cases[] = {
      {"", "", "", {}},
      {"  \t ", "", "", {}},
      // Simple path: alphanumeric parts of two or more characters, as phrases.
      {"the a b cat's note", "\"the\" \"cat\" \"note\"", "the a b cat's note", {}},
      {"a b", "\"a\" \"b\"", "a b", {}},
      {"a", "", "a", {}},
      {"!!", "", "!!", {}},
      {"cat or dog", "\"cat\" \"or\" \"dog\"", "cat or dog", {}},
      {"note:12", "\"note\" \"12\"", "note:12", {}},
      {"\"\"hi\"\"", "\"hi\"", "\"\"hi\"\"", {}},
      {"co\"de review\"", "\"code\" \"review\"", "co\"de review\"", {}},
      {"Stra\u00dfe \u65e5\u672c\u8a9e",
       "\"Stra\u00dfe\" \"\u65e5\u672c\u8a9e\"",
       "Stra\u00dfe \u65e5\u672c\u8a9e",
       {}},
      // Advanced path: phrases, exclusions, prefixes and OR groups.
      {"a b -c -d", "(\"a\" \"b\" NOT \"c\" NOT \"d\")", "a b -c -d", {}},
      {"\"file name\" -memo", "(\"file name\" NOT \"memo\")", "\"file name\" -memo", {}},
      {"cat OR dog*", "(\"cat\") OR (\"dog\"*)", "cat OR dog*", {}},
      {"dog*", "(\"dog\"*)", "dog*", {}},
      {"e-mail*", "(\"e\" \"mail\")", "e-mail*", {}},
      {"x* cat", "(\"x\" \"cat\")", "x* cat", {}},
      {"cat -\"file name\"", "(\"cat\" NOT \"file\" \"name\")", "cat -\"file name\"", {}},
      {"\"say \"\"hi\"\"\"", "(\"say \"\"hi\"\"\")", "\"say \"\"hi\"\"\"", {}},
      {"\"OR\" cat", "(\"OR\" \"cat\")", "\"OR\" cat", {}},
      {"cat - *", "(\"cat\")", "cat - *", {}},
      {"\"  \"", "", "\"  \"", {}},
      // User text never becomes an FTS5 operator, column filter or bareword.
      {"\"a\" NOT b", "(\"a\" \"NOT\" \"b\")", "\"a\" NOT b", {}},
      {"NEAR(a b) c:d", "\"NEAR\"", "NEAR(a b) c:d", {}},
      {"^a +b", "\"a\" \"b\"", "^a +b", {}},
      {"\"x\"\" OR a:b\" {a}:c", "(\"x\"\" OR a:b\" \"a\" \"c\")", "\"x\"\" OR a:b\" {a}:c", {}},
      // OR with a side missing, and exclusions alone.
      {"OR", "", "OR", {{"dangling_or", "OR", 0, 2}}},
      {"cat OR", "", "cat OR", {{"dangling_or", "OR", 4, 6}}},
      {"OR cat", "", "OR cat", {{"dangling_or", "OR", 0, 2}}},
      {"cat OR OR dog", "", "cat OR OR dog", {{"dangling_or", "OR", 4, 6}}},
      {"cat OR dog OR", "", "cat OR dog OR", {{"dangling_or", "OR", 11, 13}}},
      {"-memo", "", "-memo", {{"pure_negation", "-memo", 0, 5}}},
      {"-", "", "-", {}},
      {"cat OR -a -b OR -c",
       "(\"cat\")",
       "cat OR -a -b OR -c",
       {{"pure_negation", "-a", 7, 9}, {"pure_negation", "-c", 16, 18}}},
      // Unbalanced quotes keep what came before.
      {"\"memo report", "", "", {{"unbalanced_quote", "\"memo report", 0, 12}}},
      {"budget \"memo", "\"budget\"", "budget", {{"unbalanced_quote", "\"memo", 7, 12}}},
      // Operators leave the residual text; their errors come in token order, after the quote's.
      {"app:\"Google Chrome\" budget", "\"budget\"", "budget", {}},
      {"source:bogus app: cat OR",
       "",
       "cat OR",
       {{"unknown_source", "source:bogus", 0, 12},
        {"empty_value", "app:", 13, 17},
        {"dangling_or", "OR", 22, 24}}},
      {"\u00fcber source:x \"open",
       "\"\u00fcber\"",
       "\u00fcber",
       {{"unbalanced_quote", "\"open", 14, 19}, {"unknown_source", "source:x", 5, 13}}},
      {"before:soon memo", "\"memo\"", "memo", {{"bad_date", "before:soon", 0, 11}}},
      // Not operators: unknown keys, non-alphanumeric keys, quoted tokens, leading colons.
      {"foo:bar", "\"foo\" \"bar\"", "foo:bar", {}},
      {"a-b:c", "\"a\" \"b\" \"c\"", "a-b:c", {}},
      {"\"app:Mail\"", "(\"app:Mail\")", "\"app:Mail\"", {}},
      {":app", "\"app\"", ":app", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const ParsedQuery parsed = parse_search_query(c.query, test_clock());
    EXPECT_EQ(parsed.fts_query, c.fts);
    EXPECT_EQ(parsed.residual_text, c.residual);
    // This is ASSERT rather than EXPECT because the loop below indexes parsed.errors by the
    // expected count, and a shorter list would be read out of range.
    ASSERT_EQ(parsed.errors.size(), c.errors.size());
    for (std::size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(parsed.errors[i].code, c.errors[i].code);
      EXPECT_EQ(parsed.errors[i].token, c.errors[i].token);
      EXPECT_EQ(parsed.errors[i].span.first, c.errors[i].start);
      EXPECT_EQ(parsed.errors[i].span.second, c.errors[i].end);
    }
  }
}

// Operator keys match regardless of case (APP:, SOURCE:), but app values keep their case: Safari
// appears once while safari stays as a second entry. source:system and source:system_audio both
// name SystemAudio and give it only once. source:screen sets the screen flag instead of adding a
// kind. Empty, blank or unknown values add nothing.
TEST(SearchQuery, OperatorsBecomeFiltersWithCaseInsensitiveKeysAndNoDuplicates) {
  struct Case {
    std::string query;
    std::vector<std::string> apps;
    std::vector<Kind> sources;
    bool screen;
  };
  const Case cases[] = {
      {"APP:Safari SOURCE:MIC", {"Safari"}, {Kind::Microphone}, false},
      {"app:Safari app:Safari app:safari", {"Safari", "safari"}, {}, false},
      {"source:system source:system_audio source:mic",
       {},
       {Kind::SystemAudio, Kind::Microphone},
       false},
      {"source:Microphone source:SCREEN", {}, {Kind::Microphone}, true},
      {"app:\"Google \"\"Beta\"\"\" app:\" Mail \"", {"Google \"Beta\"", "Mail"}, {}, false},
      {"source: source:speakers app: app:\"  \"", {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const ParsedQuery parsed = parse_search_query(c.query, test_clock());
    std::vector<std::string> apps;
    for (const auto& app : parsed.apps) {
      EXPECT_EQ(app.label, app.value);
      EXPECT_EQ(app.kind, AppMatchKind::BundleIdOrNameKey);
      apps.push_back(app.value);
    }
    EXPECT_EQ(apps, c.apps);
    EXPECT_EQ(parsed.source_kinds, c.sources);
    EXPECT_EQ(parsed.screen, c.screen);
    // Every token here is an operator, so the residual is empty even where an operator failed, as
    // with source:speakers or app:.
    EXPECT_EQ(parsed.residual_text, "");
  }
}

// A predicate holds only when its operator took effect. before:soon has a bad date and does not
// count, and source:mic is not a screen filter while app:Mail is. The quoted "app:Mail" is a
// phrase, not an operator.
TEST(SearchQuery, QueryPredicatesCountOnlyOperatorsThatTookEffect) {
  struct Case {
    const char* query;
    bool date;
    bool screen;
  };
  const Case cases[] = {
      {"before:2024-05-01", true, false}, {"before:soon", false, false},
      {"date:today memo", true, false},   {"app:", false, false},
      {"source:mic", false, false},       {"source:screen", false, true},
      {"app:Mail", false, true},          {"\"app:Mail\"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(query_carries_date_operator(c.query, test_clock()), c.date);
    EXPECT_EQ(query_carries_screen_filter(c.query), c.screen);
  }
}

// Parsed apps and sources are appended after the caller's and skip values already given: Safari
// and system are not repeated, while Mail and mic are added. A parsed date range replaces the
// caller's. Window title, URL, URL regex and speaker pass through unchanged.
TEST(SearchQuery, MergeAppendsParsedFiltersWithoutDuplicatesAndKeepsTheCallersTexts) {
  SearchCaptureRefinements given;
  given.apps = {{"Safari", "Safari", AppMatchKind::BundleIdOrNameKey}};
  given.source_kinds = {Kind::SystemAudio};
  given.date_range = SearchDateRangeRefinement{"a", "b"};
  given.window_title = "Inbox";
  given.url = "example";
  given.url_regex = "^https";
  given.speaker = SearchSpeakerRefinement::person(4);

  const ParsedQuery parsed =
      parse_search_query("app:Safari app:Mail source:mic source:system date:today", test_clock());
  const SearchCaptureRefinements merged = merge_parsed_field_operators(given, parsed);

  SearchCaptureRefinements expected = given;
  expected.apps.push_back({"Mail", "Mail", AppMatchKind::BundleIdOrNameKey});
  expected.source_kinds.push_back(Kind::Microphone);
  expected.date_range =
      SearchDateRangeRefinement{"2024-05-06T00:00:00Z", "2024-05-06T23:59:59.999Z"};
  EXPECT_EQ(merged, expected);

  // Without a parsed range the caller's stays; the screen flag is kept from either side.
  given.screen = true;
  // "memo" parses to no filter, so the merge returns the given refinements untouched, including
  // the screen flag set just above.
  const SearchCaptureRefinements kept =
      merge_parsed_field_operators(given, parse_search_query("memo", test_clock()));
  EXPECT_EQ(kept, given);
  // With no given refinements the merge starts from defaults, so the screen flag here can only
  // come from the parsed source:screen.
  const SearchCaptureRefinements from_default =
      merge_parsed_field_operators(std::nullopt, parse_search_query("source:screen", test_clock()));
  EXPECT_TRUE(from_default.screen);
  EXPECT_TRUE(from_default.apps.empty());
}

// Tab, U+3000, U+0085 and U+00A0 are all White_Space and collapse into a single blank, and the
// ends are trimmed. U+2029 and U+202F alone therefore leave nothing. U+200B is not White_Space, so
// it stays inside the word.
TEST(SearchQuery, NormalizeQueryCollapsesEveryWhiteSpaceRun) {
  EXPECT_EQ(normalize_query("  a\t\u3000b\u0085\u00a0c  "), "a b c");
  EXPECT_EQ(normalize_query("\u2029 \u202f"), "");
  EXPECT_EQ(normalize_query("a\u200bb"), "a\u200bb");
}

// Case is kept, and repeated stars collapse into one prefix ("Dog**"). A word of two alphanumeric
// parts ("e-mail*") or a single character ("x*") loses the star. A word with no alphanumeric part
// gives no fragment at all.
TEST(SearchQuery, FragmentOfAWordKeepsCaseAndQualifiesPrefixesOnlyForOneLongPart) {
  struct Case {
    const char* word;
    std::optional<std::string> fragment;
  };
  const Case cases[] = {
      {"Dog**", "\"Dog\"*"},      {"e-mail*", "\"e\" \"mail\""}, {"x*", "\"x\""},
      {"*", std::nullopt},        {"--", std::nullopt},          {"caf\u00e9!", "\"caf\u00e9\""},
      {"x\u00b2", "\"x\u00b2\""},  // superscript two (No) is numeric
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(fts_fragment_for_word(c.word), c.fragment);
  }
}

// `count` copies of `word`, with `separator` between them.
std::string repeated(std::string_view word, std::size_t count, std::string_view separator = " ") {
  // A count of zero gives an empty string, and the separator goes only between copies, never at
  // the ends.
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += separator;
    out += word;
  }
  return out;
}

// `groups` groups of a word and an exclusion: project -x0 OR project -x1 OR ...
std::string exclusion_groups(std::size_t groups) {
  // Each group holds two terms, project and one exclusion, so N/2 groups reach exactly N terms.
  // For example, g = 0 gives "project -x0" and g = 1 appends " OR project -x1".
  std::string out;
  for (std::size_t g = 0; g < groups; ++g) {
    out += (g > 0 ? " OR project -x" : "project -x") + std::to_string(g);
  }
  return out;
}

TEST(SearchQuery, TooManyTermsAreRefusedAtTheFirstWordPastTheLimit) {
  // The expected message below names 32 words, so the counts in these cases are worked against N =
  // 32.
  constexpr std::size_t N = kMaxQueryTerms;
  // The query is before + at + after; with `at` empty it is within the limit and has no error,
  // otherwise its one error is too_complex at `at`.
  struct Case {
    const char* name;
    std::string before;
    std::string at = "";
    std::string after = "";
  };
  // Five terms and an OR each: "quarterly budget" pr* -e-mail OR
  const std::string mixed = repeated("\"quarterly budget\" pr* -e-mail OR", 6);
  // Only the first word past the limit is reported: the 800 further repetitions and the 70,000
  // further alternatives add no second error. In "a phrase past the limit", before is empty, so
  // the whole phrase is the token at span 0, and the following budget is not reported.
  const Case cases[] = {
      {"a word repeated as often as a search takes", repeated("project", N)},
      {"one repetition more", repeated("project", N) + " ", "project"},
      {"800 repetitions more", repeated("project", N) + " ", "project",
       " " + repeated("project", 800)},
      {"single letters count when nothing longer is searched", repeated("a", N)},
      {"one single letter more", repeated("a", N) + " ", "b"},
      {"single letters beside longer words are not searched", repeated("project", N) + " a b c"},
      {"each part of a word counts", repeated("re-do", N / 2)},
      {"a word of two parts past the limit", repeated("re-do", N / 2) + " ", "co-op"},
      {"groups of a word and an exclusion", exclusion_groups(N / 2)},
      {"a word after an OR past the limit", exclusion_groups(N / 2) + " OR ", "project"},
      {"a word and as many exclusions as a search takes", "budget" + repeated(" -memo", N - 1)},
      {"an exclusion past the limit", "budget" + repeated(" -memo", N - 1) + " ", "-memo"},
      {"alternatives", repeated("project", N, " OR ")},
      {"an alternative past the limit", repeated("project", N, " OR ") + " OR ", "project"},
      {"70,000 alternatives", repeated("project", N, " OR ") + " OR ", "project",
       " OR " + repeated("project", 70000, " OR ")},
      {"each word of a phrase counts", '"' + repeated("project", N) + '"'},
      {"a phrase past the limit", "", '"' + repeated("project", N + 1) + '"', " budget"},
      {"a phrase that passes the limit", repeated("budget", N - 1) + " ", "\"quarterly budget\""},
      {"prefixes", repeated("pr*", N)},
      {"a prefix past the limit", repeated("pr*", N) + " ", "pr*"},
      {"phrases, prefixes, exclusions and OR", mixed + " cat dog"},
      {"an exclusion among them past the limit", mixed + " cat ", "-e-mail"},
      {"filters and blank phrases are not terms",
       repeated("app:Mail", 40) + " \"  \" " + repeated("project", N)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string query = c.before + c.at + c.after;
    const ParsedQuery parsed = parse_search_query(query, test_clock());
    if (c.at.empty()) {
      EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front().token;
      EXPECT_FALSE(parsed.fts_query.empty());
      continue;
    }
    ASSERT_EQ(parsed.errors.size(), 1u);
    const SearchParseError& error = parsed.errors.front();
    EXPECT_EQ(error.code, "too_complex");
    EXPECT_EQ(error.token, c.at);
    // The span is taken from byte sizes, which equal character counts only because every query in
    // this table is ASCII.
    const auto start = static_cast<std::uint32_t>(c.before.size());
    EXPECT_EQ(error.span, std::make_pair(start, start + static_cast<std::uint32_t>(c.at.size())));
    EXPECT_EQ(error.message,
              "the search holds too many terms for the full-text index: at most 32 words are "
              "allowed");
  }
}

// Each separator belongs to one alphanumeric part for the query language, so projectⒶproject is
// one word to it, but the index reads it as two terms. The limit must follow the index's count: N
// copies joined this way are allowed, while N + 1 copies are refused as a single word.
TEST(SearchQuery, TermsAndPrefixesCountTheTokensTheIndexReadsNotTheAlphanumericParts) {
  // Each is alphanumeric to the query language (so it never splits a part) and a separator to the
  // index's tokenizer: circled A, two combining marks, a vowel sign, squared A.
  const char32_t separators[] = {U'\u24b6', U'\u0345', U'\u05b0', U'\u093e', U'\U0001F130'};
  constexpr std::size_t N = kMaxQueryTerms;
  for (const char32_t separator : separators) {
    // This guards the test's premise, since a character the query language splits on would make
    // every case below test something else.
    ASSERT_TRUE(text::is_alphanumeric(separator));
    const std::string x = text::encode_utf8(std::u32string(1, separator));
    SCOPED_TRACE(x);
    struct Case {
      const char* name;
      std::string query;
      std::string fts;           // when no word is refused
      std::string refused = "";  // the word refused with too_complex
    };
    // This word holds N projects and so N index terms, exactly at the limit. The next one holds N
    // + 1, one past it.
    const std::string word_of_n = repeated("project", N, x);
    const std::string word_past_n = repeated("project", N + 1, x);
    const Case cases[] = {
        {"a word the index reads as the most terms", word_of_n, '"' + word_of_n + '"'},
        {"a word the index reads as one term more", word_past_n, "", word_past_n},
        {"such a word after another", "budget " + word_of_n, "", word_of_n},
        {"such a phrase", "\"" + word_past_n + "\"", "", "\"" + word_past_n + "\""},
        {"such an exclusion", "budget -" + repeated("memo", N - 1, x),
         "(\"budget\" NOT \"" + repeated("memo", N - 1, x) + "\")"},
        {"such an exclusion past the limit", "budget -" + repeated("memo", N, x), "",
         "-" + repeated("memo", N, x)},
        {"a one-letter prefix", "p" + x + "*", "(\"p" + x + "\")"},
        {"a one-letter prefix after the separator", x + "p*", "(\"" + x + "p\")"},
        {"a prefix of two tokens", "p" + x + "r*", "(\"p" + x + "r\")"},
        {"an excluded one-letter prefix", "budget -p" + x + "*", "(\"budget\" NOT \"p" + x + "\")"},
        {"a two-letter prefix", "pr" + x + "*", "(\"pr" + x + "\"*)"},
    };
    // For the prefix cases, pⒶ*, Ⓐp* and pⒶr* give the index only one-letter tokens and lose the
    // star. prⒶ* gives the index pr and keeps it.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const ParsedQuery parsed = parse_search_query(c.query, test_clock());
      if (c.refused.empty()) {
        EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front().code;
        EXPECT_EQ(parsed.fts_query, c.fts);
        continue;
      }
      ASSERT_EQ(parsed.errors.size(), 1u);
      EXPECT_EQ(parsed.errors.front().code, "too_complex");
      EXPECT_EQ(parsed.errors.front().token, c.refused);
    }
    // The word fragment drops the star the same way the full parse does for pⒶ*.
    EXPECT_EQ(fts_fragment_for_word("p" + x + "*"), "\"p" + x + '"');
  }
}

// A quote inside the text is doubled so it cannot close the phrase early, and a NUL becomes a
// blank. The explicit length of 3 keeps the NUL in the input, since constructing the string from
// the literal alone would stop at it.
TEST(SearchQuery, PhrasesCannotBeCutOpenByQuotesOrNulCharacters) {
  EXPECT_EQ(fts_phrase(U"a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(fts_phrase(std::u32string(U"a\0b", 3)), "\"a b\"");
}

// A star inside a phrase is text the index reads; only one outside every phrase asks for a prefix,
// however many doubled quote marks the phrases before it hold.
TEST(SearchQuery, OnlyAStarOutsideEveryPhraseMakesAPrefix) {
  struct Case {
    std::string_view query;
    bool prefix;
  };
  // "a* report" gives no prefix because a one-letter word stays a plain word. In "2*3" the star
  // sits inside a phrase, so it is text.
  const Case cases[] = {
      {"pr*", true},        {"report", false},  {"a* report", false},  // one letter stays a word
      {"report pr*", true}, {"\"2*3\"", false}, {"say \"hi\"", false}, {"-report OR pr*", true},
  };
  for (const auto& c : cases) {
    const std::string fts = parse_search_query(c.query).fts_query;
    EXPECT_EQ(fts_expression_has_prefix(fts), c.prefix) << c.query << " -> " << fts;
  }
  // The star follows the phrase's closing quote, after its doubled quotes, so it asks for a
  // prefix.
  EXPECT_TRUE(fts_expression_has_prefix("\"say \"\"hi\"\"\"*"));
  // This star sits between doubled quotes inside a single phrase, so it is text and asks for no
  // prefix.
  EXPECT_FALSE(fts_expression_has_prefix("\"a\"\"*\"\"b\""));
}

}  // namespace
}  // namespace zarvo::search
