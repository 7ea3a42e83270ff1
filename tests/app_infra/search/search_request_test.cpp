// The request records are plain values, and the error record's two forms.
#include "app_infra/search/search_request.h"

#include <gtest/gtest.h>

#include "app_infra/search/fixed_clock.h"
#include "app_infra/search/query.h"

namespace zarvo::search {
namespace {

// The copy must not share storage with its source. Each change below hits a different kind of
// member: a vector element, a vector's length, a field inside an optional, and an optional string.
// The source keeps all four of its values afterwards.
TEST(SearchRequest, CopiedRefinementsAreEqualAndIndependentOfTheirSource) {
  SearchCaptureRefinements source;
  source.date_range = {{"2024-05-01T00:00:00Z", "2024-05-02T00:00:00Z"}};
  source.apps = {{"Safari", "Browser", AppMatchKind::NameKeyOnly}};
  source.window_title = "Inbox";
  source.url = "example";
  source.url_regex = "^https://";
  source.source_kinds = {AudioSegmentSourceKind::SystemAudio};
  source.speaker = SearchSpeakerRefinement::cluster(12);
  source.screen = true;

  SearchCaptureRefinements copy = source;
  EXPECT_EQ(copy, source);
  copy.apps[0].value = "Mail";
  copy.source_kinds.push_back(AudioSegmentSourceKind::Microphone);
  copy.date_range->start = "changed";
  *copy.window_title += "!";
  EXPECT_EQ(source.apps[0].value, "Safari");
  EXPECT_EQ(source.source_kinds.size(), 1u);
  EXPECT_EQ(source.date_range->start, "2024-05-01T00:00:00Z");
  EXPECT_EQ(*source.window_title, "Inbox");
}

TEST(SearchRequest, ErrorsAboutTheRequestHaveNoTokenAndTokenErrorsCountCharactersNotBytes) {
  // An error about the whole request is built from a kind and a message alone, so it carries no
  // token and its span is {0, 0}.
  const SearchParseError whole("bad_regex", "message");
  EXPECT_EQ(whole.token, "");
  EXPECT_EQ(whole.span, (std::pair<std::uint32_t, std::uint32_t>{0, 0}));

  const ParsedQuery parsed =
      parse_search_query("\u00e9t\u00e9 \u65e5\u672c source:\u00e9t\u00e9",
                         testing::fixed_clock("UTC", "2024-05-06T10:00:00Z"));
  ASSERT_EQ(parsed.errors.size(), 1u);
  EXPECT_EQ(parsed.errors[0].token, "source:\u00e9t\u00e9");
  // The span counts characters, not bytes. Before the token come "été" (3), a space (1), "日本" (2)
  // and a space (1), so it starts at 7. The token "source:été" is 10 characters long, so it ends
  // at 17. Counted in UTF-8 bytes it would start at 13.
  EXPECT_EQ(parsed.errors[0].span, (std::pair<std::uint32_t, std::uint32_t>{7, 17}));
}

}  // namespace
}  // namespace zarvo::search
