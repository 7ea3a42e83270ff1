// The person profile row reader.
#include "app_infra/records/person_profile.h"

#include <gtest/gtest.h>

#include "app_infra/records/record_rows.h"

namespace zarvo {
namespace {

using namespace zarvo::testing;
using Kind = AppInfraError::Kind;

// Baseline profile: notes is NULL to show it is optional, and the owner flag is 5 rather than 1 so
// that any non-zero value, not just 1, must read as true.
const RowSpec kProfileRow = {
    {"id", integer(3)},
    {"display_name", text("Alice")},
    {"notes", null},
    {"embedding_count", integer(0)},
    {"is_account_owner", integer(5)},
    {"created_at", text("2024-05-01T08:00:00Z")},
    {"updated_at", text("2024-05-02T08:00:00Z")},
};

TEST(MapPersonProfile, ReadsEveryColumnAndAnyNonZeroOwnerFlagAsTrue) {
  auto profile = map_person_profile(kProfileRow.reversed().row());
  ASSERT_TRUE(profile) << profile.error().message();
  EXPECT_EQ(*profile, (PersonProfile{3, "Alice", std::nullopt, 0, true, "2024-05-01T08:00:00Z",
                                     "2024-05-02T08:00:00Z"}));
  // The zero flag is the only value here that must read as false.
  auto not_owner = map_person_profile(kProfileRow.with("is_account_owner", integer(0)).row());
  ASSERT_TRUE(not_owner);
  EXPECT_FALSE(not_owner->is_account_owner);
}

TEST(MapPersonProfile, NullOrMistypedRequiredColumnsFailWithSqlError) {
  // embedding_count stored as the text "2" fails rather than being parsed as a number, so integer
  // columns take no text conversion.
  expect_read_failures(
      map_person_profile,
      {
          {"NULL display name", kProfileRow.with("display_name", null), Kind::Sql,
           "database error: error occurred while decoding column \"display_name\": unexpected "
           "null"},
          {"sample count stored as text", kProfileRow.with("embedding_count", text("2")), Kind::Sql,
           "database error: error occurred while decoding column \"embedding_count\""},
          {"missing owner flag", kProfileRow.without("is_account_owner"), Kind::Sql,
           "database error: no column found for name: is_account_owner"},
      });
}

}  // namespace
}  // namespace zarvo
