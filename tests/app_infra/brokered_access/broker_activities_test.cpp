// The activities request on a fixture capture index with user-context rows: the range clamped to
// the grant, the guardrail before the cap of 500, headline frames with and without a readable
// snapshot, and coverage from the derivation runs.
#include "app_infra/brokered_access/broker_activities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_infra/brokered_access/broker_recall.h"
#include "app_infra/brokered_access/opaque_ids.h"
#include "app_infra/brokered_access/opaque_secret.h"
#include "app_infra/brokered_access/url_guard/url_guard.h"
#include "app_infra/brokered_access/user_context_infra.h"
#include "fixtures/search_documents.h"

namespace zarvo {
namespace {

using fixtures::activity_row;
using Texts = std::vector<std::string>;

// 2026-04-10T14:00:00Z; a one-day grant's window starts at 2026-04-09T14:00:00Z.
constexpr std::int64_t kNow = 1775829600000;

// value() fails on text that does not convert, so fixture times must be valid RFC 3339.
std::int64_t ms(const char* rfc3339) { return recall_bound_to_unix_ms(rfc3339).value(); }

fixtures::ActivityRow timed(std::int64_t id, std::string title, const char* from, const char* to) {
  return activity_row(id, std::move(title), "", ms(from), ms(to));
}

class BrokerActivitiesTest : public ::testing::Test {
 protected:
  // The index is opened once, on the first request, and reused afterwards. Each request gets a
  // context built for `scope` at kNow.
  AppResult<BrokeredCaptureResponse> activities(BrokerActivitiesRequest request,
                                                BrokerGrantScope scope) {
    if (opened_ == nullptr) opened_ = &infra_.open();
    return infra_.run(broker_activities(infra_.context(scope, kNow), *opened_, std::move(request)));
  }

  // On error or an unexpected response kind this records a failure and returns an empty response,
  // so a looping test reports every case instead of stopping.
  BrokerActivitiesResponse answer(BrokerActivitiesRequest request,
                                  BrokerGrantScope scope = BrokerGrantScope::RecentDays{1}) {
    auto response = activities(std::move(request), scope);
    if (!response) {
      ADD_FAILURE() << response.error().message();
      return {};
    }
    const auto* listed = std::get_if<BrokerActivitiesResponse>(&response->value);
    if (listed == nullptr) {
      ADD_FAILURE() << "not an activities answer";
      return {};
    }
    return *listed;
  }

  static Texts titles(const BrokerActivitiesResponse& response) {
    Texts out;
    for (const auto& activity : response.activities) out.push_back(activity.title);
    return out;
  }

  testing::UserContextInfra infra_;
  const AppInfra* opened_ = nullptr;
};

// With one-day scope the window starts at 2026-04-09T14:00Z. For 08:00–11:00 the result includes
// activity 4, which ends exactly at the range start, and excludes activity 5, which starts exactly
// at the range end; results come in start order. Activity 7 lies inside several requested ranges
// but is in no expected list. The +02:00 case names the same instants, 08:00Z–11:00Z. The 2030 end
// is cut to now, 14:00Z, which still covers "Later today" (13:00–13:30).
TEST_F(BrokerActivitiesTest, ListsActivitiesOverlappingTheRangeClampedToTheGrant) {
  fixtures::insert_activities(
      infra_.fixture(),
      {timed(1, "Before the window", "2026-04-08T10:00:00Z", "2026-04-08T11:00:00Z"),
       timed(2, "Across the window start", "2026-04-09T13:00:00Z", "2026-04-09T15:00:00Z"),
       timed(3, "Morning", "2026-04-10T09:00:00Z", "2026-04-10T10:00:00Z"),
       timed(4, "Ends at the range start", "2026-04-10T07:00:00Z", "2026-04-10T08:00:00Z"),
       timed(5, "Starts at the range end", "2026-04-10T11:00:00Z", "2026-04-10T12:00:00Z"),
       timed(6, "Across the range end", "2026-04-10T10:30:00Z", "2026-04-10T11:30:00Z"),
       timed(7, "Fixing a race condition", "2026-04-10T09:30:00Z", "2026-04-10T09:45:00Z"),
       timed(8, "Later today", "2026-04-10T13:00:00Z", "2026-04-10T13:30:00Z")});
  struct Case {
    const char* name;
    BrokerActivitiesRequest request;
    BrokerGrantScope scope;
    Texts titles;
  };
  const BrokerGrantScope one_day = BrokerGrantScope::RecentDays{1};
  const BrokerGrantScope all = BrokerGrantScope::AllRetainedHistory{};
  const Texts in_range = {"Ends at the range start", "Morning", "Across the range end"};
  const Case cases[] = {
      {"inside the window", {"2026-04-10T08:00:00Z", "2026-04-10T11:00:00Z"}, one_day, in_range},
      {"the same range in another offset",
       {"2026-04-10T10:00:00+02:00", "2026-04-10T13:00:00+02:00"},
       one_day,
       in_range},
      {"a start before the window is clamped to it",
       {"2026-04-01T00:00:00Z", "2026-04-10T12:00:00Z"},
       one_day,
       {"Across the window start", "Ends at the range start", "Morning", "Across the range end",
        "Starts at the range end"}},
      {"all retained history keeps the start",
       {"2026-04-01T00:00:00Z", "2026-04-10T09:30:00Z"},
       all,
       {"Before the window", "Across the window start", "Ends at the range start", "Morning"}},
      {"an end in the future is clamped to now",
       {"2026-04-10T12:30:00Z", "2030-01-01T00:00:00Z"},
       one_day,
       {"Later today"}},
  };
  for (const auto& c : cases) {
    const auto response = answer(c.request, c.scope);
    EXPECT_EQ(titles(response), c.titles) << c.name;
    EXPECT_FALSE(response.truncated) << c.name;
  }
  // Only activity 4 (07:00–08:00) touches 08:00–08:30. Its times come back as UTC texts of its own
  // bounds, not clamped to the range.
  const auto one = answer({"2026-04-10T08:00:00Z", "2026-04-10T08:30:00Z"});
  ASSERT_EQ(one.activities.size(), 1u);
  EXPECT_EQ(one.activities[0].started_at, "2026-04-10T07:00:00Z");
  EXPECT_EQ(one.activities[0].ended_at, "2026-04-10T08:00:00Z");
}

// A start that fails to parse has the same error kind; its message is left unchecked, which an
// empty `message` marks.
TEST_F(BrokerActivitiesTest, RangesThatCannotBeServedAreErrors) {
  struct Case {
    const char* name;
    BrokerActivitiesRequest request;
    std::string message;
  };
  const Case cases[] = {
      {"wholly before the window",
       {"2026-04-01T00:00:00Z", "2026-04-02T00:00:00Z"},
       "invalid search request: requested broker time range is outside the grant scope"},
      {"a start that does not parse", {"yesterday", "2026-04-10T08:00:00Z"}, ""},
  };
  for (const auto& c : cases) {
    auto response = activities(c.request, BrokerGrantScope::RecentDays{1});
    ASSERT_FALSE(response) << c.name;
    EXPECT_EQ(response.error().kind(), AppInfraError::Kind::InvalidSearchRequest) << c.name;
    if (!c.message.empty()) EXPECT_EQ(response.error().message(), c.message) << c.name;
  }
}

// Both clamped texts must convert; a bad end, an empty start and no range at all each produce the
// same message.
TEST(ActivitiesRange, ClampedTextsThatDoNotConvertFailWithTheirOwnMessage) {
  const std::string message =
      "invalid search request: activities range could not be converted to unix milliseconds";
  struct Case {
    std::optional<search::SearchDateRangeRefinement> clamped;
    bool converts;
  };
  const Case cases[] = {
      {search::SearchDateRangeRefinement{"2026-04-10T08:00:00Z", "2026-04-10T09:00:00Z"}, true},
      {search::SearchDateRangeRefinement{"2026-04-10T08:00:00Z", "later"}, false},
      {search::SearchDateRangeRefinement{"", "2026-04-10T09:00:00Z"}, false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto range = activities_range_unix_ms(c.clamped);
    ASSERT_EQ(range.has_value(), c.converts);
    if (!range) EXPECT_EQ(range.error().message(), message);
  }
}

// Activity n is linked to one frame, to audio, or to a missing frame, and every activity has the
// same times. The response order therefore follows activity ids, which is what lets `expected[i]`
// line up with `activities[i]`.
TEST_F(BrokerActivitiesTest, HeadlineFramesGiveSignedIdsAndGuardedContextsWhenReadable) {
  const auto& fixture = infra_.fixture();
  const std::string page = "https://user:pw@docs.example.com/guide/intro?token=secret#part";
  const struct {
    std::int64_t id;
    std::optional<std::string> snapshot;
  } frames[] = {
      {10, R"({"appBundleId":"com.example.browser","appName":"Browser","windowTitle":"Docs",)"
           R"("browserUrl":")" +
               page + R"("})"},
      {11, std::nullopt},
      {12, "{}"},
      {13, R"({"appName":"Files","browserUrl":"ftp://files.example.com/a"})"},
      {14, "not json"},
  };
  for (const auto& frame : frames) {
    fixtures::insert_frame(fixture, {.id = frame.id, .metadata_snapshot_json = frame.snapshot});
  }
  const struct {
    std::int64_t activity;
    std::string subject_type;
    std::int64_t subject;
  } evidence[] = {{1, "frame", 10}, {2, "frame", 11}, {3, "audio_segment", 10}, {4, "frame", 12},
                  {5, "frame", 13}, {6, "frame", 14}, {7, "frame", 99}};
  for (const auto& e : evidence) {
    fixtures::insert_activity(fixture, timed(e.activity, "Activity " + std::to_string(e.activity),
                                             "2026-04-10T09:00:00Z", "2026-04-10T10:00:00Z"));
    fixtures::insert_activity_evidence(
        fixture,
        {.activity_id = e.activity, .subject_type = e.subject_type, .subject_id = e.subject});
  }

  const auto response = answer({"2026-04-10T08:00:00Z", "2026-04-10T11:00:00Z"});
  ASSERT_EQ(response.activities.size(), 7u);
  // The secret is the one the request itself stored in the config directory, and the ids are
  // signed with grant id "g1".
  auto secret = load_or_create_opaque_secret(infra_.config_dir());
  ASSERT_TRUE(secret);
  const auto id = [&](std::int64_t frame) {
    return encode_signed_opaque_id("frame", frame, "g1", *secret);
  };
  // The guarded page URL must have lost both the password and the token query value.
  const std::optional<std::string> guarded = guard_url(page);
  ASSERT_TRUE(guarded);
  EXPECT_EQ(guarded->find("secret"), std::string::npos);
  EXPECT_EQ(guarded->find("pw"), std::string::npos);
  struct Expected {
    std::optional<std::string> opaque_id;
    std::optional<BrokerSearchResultContext> context;
  };
  // Only frame evidence yields an id, and only when the frame still exists. A context needs a
  // snapshot that parses and names at least one of app id, app name, window title or URL. For
  // frame 13 the ftp URL does not appear in the context.
  const Expected expected[] = {
      {id(10), BrokerSearchResultContext{"com.example.browser", "Browser", "Docs", guarded}},
      {id(11), std::nullopt},        // no snapshot row
      {std::nullopt, std::nullopt},  // audio evidence only
      {id(12), std::nullopt},        // a snapshot naming none of the four
      {id(13), BrokerSearchResultContext{std::nullopt, "Files", std::nullopt, std::nullopt}},
      {id(14), std::nullopt},        // a snapshot that does not read
      {std::nullopt, std::nullopt},  // the frame was deleted
  };
  for (std::size_t i = 0; i < response.activities.size(); ++i) {
    EXPECT_EQ(response.activities[i].opaque_id, expected[i].opaque_id) << i;
    EXPECT_EQ(response.activities[i].context, expected[i].context) << i;
  }
  // The first opaque id must decode with the same secret back to frame 10 and grant "g1".
  const auto decoded = decode_signed_opaque_id(*response.activities[0].opaque_id, *secret);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->frame_id, 10);
  EXPECT_EQ(decoded->grant_id, "g1");
}

// Rows are one millisecond long and start a millisecond apart. 501 plain rows give 500 and
// truncated. 500 plain plus 2 sensitive are 502 rows, but removing the sensitive ones first leaves
// exactly 500, so the result is not truncated. 499 plus 3 gives 499.
TEST(BrokerActivitiesCap, SensitiveActivitiesAreDroppedBeforeTheCapOf500) {
  struct Case {
    std::int64_t plain;
    std::int64_t sensitive;
    std::size_t returned;
    bool truncated;
  };
  const Case cases[] = {{501, 0, 500, true}, {500, 2, 500, false}, {499, 3, 499, false}};
  for (const auto& c : cases) {
    testing::UserContextInfra infra;
    std::vector<fixtures::ActivityRow> rows;
    const std::int64_t start = ms("2026-04-10T00:00:00Z");
    for (std::int64_t i = 0; i < c.plain + c.sensitive; ++i) {
      // The sensitive ones come first, so a cap applied before the guardrail would cut plain
      // ones.
      const std::string title = i < c.sensitive ? "Grief counselling" : "Coding";
      rows.push_back(activity_row(i + 1, title, "", start + i, start + i + 1));
    }
    fixtures::insert_activities(infra.fixture(), rows);
    const AppInfra& opened = infra.open();
    auto response =
        infra.run(broker_activities(infra.context(BrokerGrantScope::RecentDays{1}, kNow), opened,
                                    {"2026-04-10T00:00:00Z", "2026-04-10T12:00:00Z"}));
    ASSERT_TRUE(response) << response.error().message();
    const auto& listed = std::get<BrokerActivitiesResponse>(response->value);
    EXPECT_EQ(listed.activities.size(), c.returned);
    EXPECT_EQ(listed.truncated, c.truncated);
    for (const auto& activity : listed.activities) EXPECT_EQ(activity.title, "Coding");
  }
}

// The requested range is 11:00–13:00Z. The cases show that coverage is cut to the range (a
// 10:00–12:00 run gives 11:00–12:00, a 12:00–14:00 run gives 12:00–13:00) and that it is absent
// unless both a start and an end are found. A failed backfill ending before the range can still
// supply the start, while the end comes from a completed run of any kind.
TEST(BrokerActivitiesCoverage, CoverageIsTheRangeCutToTheDerivationRuns) {
  using Run = fixtures::DerivationRunRow;
  const auto run = [](const char* from, const char* to, std::string kind = "activity",
                      std::string status = "completed") {
    return Run{ms(from), ms(to), std::move(kind), std::move(status)};
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
    std::optional<std::string> from;
    std::optional<std::string> to;
  };
  const Case cases[] = {
      {"runs over part of the range",
       {run("2026-04-10T10:00:00Z", "2026-04-10T12:00:00Z")},
       "2026-04-10T11:00:00Z",
       "2026-04-10T12:00:00Z"},
      {"runs before the range", {run("2026-04-10T08:00:00Z", "2026-04-10T09:00:00Z")}, {}, {}},
      {"no runs", {}, {}, {}},
      {"a failed backfill still starts the coverage; another kind may end it",
       {run("2026-04-10T09:00:00Z", "2026-04-10T10:00:00Z", "backfill", "failed"),
        run("2026-04-10T10:00:00Z", "2026-04-10T12:30:00Z", "conclusion")},
       "2026-04-10T11:00:00Z",
       "2026-04-10T12:30:00Z"},
      {"runs past the range end",
       {run("2026-04-10T12:00:00Z", "2026-04-10T14:00:00Z")},
       "2026-04-10T12:00:00Z",
       "2026-04-10T13:00:00Z"},
      {"only other kinds: no start",
       {run("2026-04-10T10:00:00Z", "2026-04-10T12:00:00Z", "conclusion")},
       {},
       {}},
      {"only failed runs: no end",
       {run("2026-04-10T10:00:00Z", "2026-04-10T12:00:00Z", "activity", "failed")},
       {},
       {}},
  };
  for (const auto& c : cases) {
    testing::UserContextInfra infra;
    for (const auto& row : c.runs) fixtures::insert_derivation_run(infra.fixture(), row);
    const AppInfra& opened = infra.open();
    auto response =
        infra.run(broker_activities(infra.context(BrokerGrantScope::RecentDays{1}, kNow), opened,
                                    {"2026-04-10T11:00:00Z", "2026-04-10T13:00:00Z"}));
    ASSERT_TRUE(response) << response.error().message();
    const auto& listed = std::get<BrokerActivitiesResponse>(response->value);
    EXPECT_EQ(listed.covered_from, c.from) << c.name;
    EXPECT_EQ(listed.covered_to, c.to) << c.name;
  }
}

// The signing secret is written on the first request even with nothing to sign, and its size is
// exactly kOpaqueSecretMinBytes.
TEST_F(BrokerActivitiesTest, TheSigningSecretIsCreatedEvenWhenNothingIsListed) {
  const auto secret_path = infra_.config_dir() / std::string(kOpaqueSecretFileName);
  ASSERT_FALSE(std::filesystem::exists(secret_path));
  const auto response = answer({"2026-04-10T08:00:00Z", "2026-04-10T11:00:00Z"});
  EXPECT_TRUE(response.activities.empty());
  EXPECT_FALSE(response.covered_from);
  EXPECT_EQ(std::filesystem::file_size(secret_path), kOpaqueSecretMinBytes);
}

// The table is dropped before opening, and opened_ is set so that activities() reuses this same
// handle. With no grants the request is refused as authorization_required before its "x"/"y" range
// is parsed or the missing table is queried; the refusal comes back as a successful response. With
// a grant, the query runs and fails as Sql.
TEST_F(BrokerActivitiesTest, NoGrantIsRefusedAndAFailingQueryFails) {
  infra_.fixture().exec("DROP TABLE user_context_activities");
  const AppInfra& opened = infra_.open();
  opened_ = &opened;
  auto context = infra_.context(BrokerGrantScope::RecentDays{1}, kNow);
  context.grants.clear();
  auto refused = infra_.run(broker_activities(context, opened, {"x", "y"}));
  ASSERT_TRUE(refused);
  ASSERT_NE(refused->refusal(), nullptr);
  EXPECT_EQ(*refused->refusal(), BrokerErrorResponse::authorization_required());
  auto failed =
      activities({"2026-04-10T08:00:00Z", "2026-04-10T11:00:00Z"}, BrokerGrantScope::RecentDays{1});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), AppInfraError::Kind::Sql);
}

}  // namespace
}  // namespace zarvo
