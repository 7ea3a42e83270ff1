// Normalization of a search's filters: checks in their fixed order, messages, and the cleaned form.
#include "app_infra/search/refinement_normalization.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvo::search {
namespace {

using Kind = AudioSegmentSourceKind;

// The conflict messages are compared whole, so any change of wording in normalization has to be
// repeated here.
const char* const kAppSource =
    "app and source operators cannot be combined: app narrows screen results while source "
    "narrows audio results";
const char* const kScreenAudio =
    "source:screen cannot be combined with source:mic or source:system: screen narrows captured "
    "frames while those narrow audio";
const char* const kSpeakerScreen =
    "speaker cannot be combined with app, windowTitle, url, urlRegex, or source:screen: a speaker "
    "filter matches recorded audio, and audio carries no app, window title, or url to match "
    "against";

// Builds a default record and lets edit change it; edit is a plain function pointer, so the case
// lambdas must capture nothing to convert to it.
SearchCaptureRefinements with(void (*edit)(SearchCaptureRefinements&)) {
  SearchCaptureRefinements r;
  edit(r);
  return r;
}

struct Expected {
  std::string code;
  std::string message;
};

// Every case must fail, and all its errors are expected in order rather than just the first; these
// errors carry no query token and a 0 to 0 span.
TEST(RefinementNormalization, ReportsEveryProblemInOrderWithFixedMessages) {
  struct Case {
    const char* name;
    SearchCaptureRefinements input;
    std::vector<Expected> errors;
  };
  const Case cases[] = {
      {"app with source",
       with([](auto& r) {
         // The blank window title is still reported after the conflict, so a conflict does not end
         // the checks.
         r.apps = {{"Mail", "", AppMatchKind::BundleIdOrNameKey}};
         r.source_kinds = {Kind::Microphone};
         r.window_title = " ";
       }),
       {{"app_source_conflict", kAppSource}, {"empty_value", "windowTitle must be non-empty"}}},
      {"screen with speaker",
       with([](auto& r) {
         r.screen = true;
         // A cluster refinement conflicts with the screen filter just as a person refinement does.
         r.speaker = SearchSpeakerRefinement::cluster(3);
       }),
       {{"speaker_screen_filter_conflict", kSpeakerScreen}}},
      {"screen with speaker and source",
       with([](auto& r) {
         r.screen = true;
         r.speaker = SearchSpeakerRefinement::person(3);
         // The screen-audio conflict comes first, then the speaker one; no app_source_conflict
         // appears since no app is set.
         r.source_kinds = {Kind::SystemAudio};
       }),
       {{"screen_audio_source_conflict", kScreenAudio},
        {"speaker_screen_filter_conflict", kSpeakerScreen}}},
      {"speaker with a blank window title",
       with([](auto& r) {
         r.speaker = SearchSpeakerRefinement::person(1);
         // Three spaces count as blank; the speaker conflict is listed ahead of the empty value.
         r.window_title = "   ";
       }),
       {{"speaker_screen_filter_conflict", kSpeakerScreen},
        {"empty_value", "windowTitle must be non-empty"}}},
      {"speaker with every screen filter once",
       with([](auto& r) {
         // A speaker with several screen filters still gives a single conflict error, not one per
         // filter.
         r.speaker = SearchSpeakerRefinement::person(1);
         r.apps = {{"Mail", "Mail", AppMatchKind::BundleIdOrNameKey}};
         r.url = "x";
         r.url_regex = "y";
       }),
       {{"speaker_screen_filter_conflict", kSpeakerScreen}}},
      {"bad start",
       with([](auto& r) {
         // Both ends are unreadable, yet only the start's error is expected.
         r.date_range = {{"yesterday", "not a date"}};
       }),
       {{"bad_date", "date range start must be a valid RFC3339 timestamp"}}},
      {"bad end",
       with([](auto& r) {
         r.date_range = {{"2024-05-01T00:00:00Z", "soon"}};
       }),
       {{"bad_date", "date range end must be a valid RFC3339 timestamp"}}},
      {"reversed",
       with([](auto& r) {
         // Both ends parse; the start on May 3 falls after the end on May 1, so only the order
         // check fails.
         r.date_range = {{"2024-05-03T00:00:00Z", "2024-05-01T23:59:59.999Z"}};
       }),
       {{"bad_date", "date range start must be before or equal to date range end"}}},
      {"start not writable in UTC",
       with([](auto& r) {
         // 00:30 at +01:00 on 0000-01-01 is 23:30 UTC on the last day of year -1, which RFC 3339
         // cannot write, so the range is refused although the local text is valid.
         r.date_range = {{"0000-01-01T00:30:00+01:00", "2024-05-01T00:00:00Z"}};
       }),
       {{"bad_date",
         "invalid search request: the year -1 lies outside the years 0000 to 9999 that RFC 3339 "
         "can write"}}},
      {"blank texts",
       with([](auto& r) {
         // A tab and U+3000 count as blank like ASCII spaces, a label does not save a blank app
         // value, and the errors follow app, url, urlRegex order.
         r.apps = {{" \t", "label", AppMatchKind::BundleIdOnly}};
         r.url = "";
         r.url_regex = "\u3000";
       }),
       {{"empty_value", "app value must be non-empty"},
        {"empty_value", "url must be non-empty"},
        {"empty_value", "urlRegex must be non-empty"}}},
      {"bad regex",
       with([](auto& r) { r.url_regex = "("; }),
       {{"bad_regex", "urlRegex is not a valid regular expression: missing ): ("}}},
      // RE2 refuses what backtracking engines accept: the pattern is checked by the engine that
      // will run it.
      {"backreference",
       with([](auto& r) { r.url_regex = "(a)\\1"; }),
       {{"bad_regex", "urlRegex is not a valid regular expression: invalid escape sequence: \\1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = normalize_search_refinements(c.input);
    // Fatal, so result.error() below is read only on a failure.
    ASSERT_FALSE(result.has_value());
    const auto& errors = result.error();
    ASSERT_EQ(errors.size(), c.errors.size());
    for (std::size_t i = 0; i < errors.size(); ++i) {
      EXPECT_EQ(errors[i].code, c.errors[i].code);
      EXPECT_EQ(errors[i].message, c.errors[i].message);
      EXPECT_EQ(errors[i].token, "");
      EXPECT_EQ(errors[i].span, (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    }
  }
}

// An absent record and a default one both normalize to the same empty record.
TEST(RefinementNormalization, AbsentAndDefaultFiltersNormalizeToAnEmptyRecord) {
  const auto absent = normalize_search_refinements(std::nullopt);
  const auto empty = normalize_search_refinements(SearchCaptureRefinements{});
  ASSERT_TRUE(absent.has_value());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*absent, NormalizedSearchRefinements{});
  EXPECT_EQ(*empty, NormalizedSearchRefinements{});
}

TEST(RefinementNormalization, CleansTextsKeysRangeAndDuplicatesIntoTheAppliedFilters) {
  SearchCaptureRefinements in;
  // Spaces around the timestamps are trimmed and both ends move to UTC: 00:00 at +02:00 on May 1
  // becomes 22:00Z on April 30, keeping the .999 fraction.
  in.date_range = {{" 2024-05-01T00:00:00+02:00", "2024-05-01T23:59:59.999+02:00 "}};
  // Duplicates are judged on the applied entry, whose empty label takes the trimmed value: the
  // first entry becomes Safari/Safari, so the second is dropped, while a change of case or of
  // label keeps an entry.
  in.apps = {
      {"  Safari ", "", AppMatchKind::BundleIdOrNameKey},
      {"Safari", "Safari", AppMatchKind::BundleIdOrNameKey},   // same applied entry: dropped
      {"safari", "", AppMatchKind::BundleIdOrNameKey},         // other case: kept
      {"Safari", "Browser", AppMatchKind::BundleIdOrNameKey},  // other label: kept
      {"com.Apple.Mail", "", AppMatchKind::BundleIdOnly},
      {"\u0130STANBUL", "", AppMatchKind::NameKeyOnly},
  };
  in.window_title = "  Inbox ";
  in.url = "\texample.com\n";
  in.url_regex = " ^docs/ ";

  const auto result = normalize_search_refinements(in);
  ASSERT_TRUE(result.has_value());
  const NormalizedSearchRefinements& out = *result;

  ASSERT_TRUE(out.date_range.has_value());
  EXPECT_EQ(out.date_range->start, "2024-04-30T22:00:00Z");
  EXPECT_EQ(out.date_range->end, "2024-05-01T21:59:59.999Z");
  // Each entry is kind, trimmed bundle id and lowercased name key; BundleIdOnly gets an empty key
  // and NameKeyOnly an empty bundle id. The first and third end equal, since the label they differ
  // in is not part of this form.
  const std::vector<NormalizedAppRefinement> apps = {
      {AppMatchKind::BundleIdOrNameKey, "Safari", "safari"},
      {AppMatchKind::BundleIdOrNameKey, "safari", "safari"},
      {AppMatchKind::BundleIdOrNameKey, "Safari", "safari"},
      {AppMatchKind::BundleIdOnly, "com.Apple.Mail", ""},
      // Full lowercasing: the dotted capital I becomes "i" with a combining dot above.
      {AppMatchKind::NameKeyOnly, "", "i\u0307stanbul"},
  };
  EXPECT_EQ(out.apps, apps);
  EXPECT_EQ(out.window_title, "Inbox");
  EXPECT_EQ(out.url, "example.com");
  EXPECT_EQ(out.url_regex, "^docs/");

  // The applied form is the cleaned input: UTC range, trimmed texts, labels filled from values,
  // duplicates gone, and each value's original case kept.
  SearchCaptureRefinements applied;
  applied.date_range = {{"2024-04-30T22:00:00Z", "2024-05-01T21:59:59.999Z"}};
  applied.apps = {
      {"Safari", "Safari", AppMatchKind::BundleIdOrNameKey},
      {"safari", "safari", AppMatchKind::BundleIdOrNameKey},
      {"Safari", "Browser", AppMatchKind::BundleIdOrNameKey},
      {"com.Apple.Mail", "com.Apple.Mail", AppMatchKind::BundleIdOnly},
      {"\u0130STANBUL", "\u0130STANBUL", AppMatchKind::NameKeyOnly},
  };
  applied.window_title = "Inbox";
  applied.url = "example.com";
  applied.url_regex = "^docs/";
  EXPECT_EQ(out.applied, applied);
}

TEST(RefinementNormalization, SourceKindsKeepTheirFirstOccurrenceOnly) {
  SearchCaptureRefinements in;
  // The second SystemAudio is dropped and first-seen order kept, in both the normalized and the
  // applied lists.
  in.source_kinds = {Kind::SystemAudio, Kind::Microphone, Kind::SystemAudio};
  const auto result = normalize_search_refinements(in);
  ASSERT_TRUE(result.has_value());
  const std::vector<Kind> expected = {Kind::SystemAudio, Kind::Microphone};
  EXPECT_EQ(result->source_kinds, expected);
  EXPECT_EQ(result->applied.source_kinds, expected);
}

TEST(RefinementNormalization, AcceptsEqualInstantsInOtherOffsetsAndTheOpenEndedParserRange) {
  struct Case {
    const char* start;
    const char* end;
    const char* utc_start;
    const char* utc_end;
  };
  // Start and end may be one instant written in different offsets; 0001 as start and
  // 9999-12-31T23:59:59.999Z as end are both accepted.
  const Case cases[] = {
      {"2024-05-01T02:00:00+02:00", "2024-05-01T00:00:00Z", "2024-05-01T00:00:00Z",
       "2024-05-01T00:00:00Z"},
      {"2024-05-01T00:00:00+02:00", "9999-12-31T23:59:59.999Z", "2024-04-30T22:00:00Z",
       "9999-12-31T23:59:59.999Z"},
      {"0001-01-01T00:00:00Z", "2024-05-01T23:59:59.999Z", "0001-01-01T00:00:00Z",
       "2024-05-01T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    SearchCaptureRefinements in;
    in.date_range = {{c.start, c.end}};
    // A speaker without screen filters passes unchanged into both the normalized and the applied
    // form.
    in.speaker = SearchSpeakerRefinement::person(9);
    const auto result = normalize_search_refinements(in);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->date_range, (NormalizedDateRange{c.utc_start, c.utc_end}));
    EXPECT_EQ(result->speaker, SearchSpeakerRefinement::person(9));
    EXPECT_EQ(result->applied.speaker, SearchSpeakerRefinement::person(9));
  }
}

}  // namespace
}  // namespace zarvo::search
