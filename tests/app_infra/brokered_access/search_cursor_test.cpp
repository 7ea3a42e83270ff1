// Search cursors: which texts decode, which are not cursors at all, and which point past the
// paging window; and that a cursor written is read back unchanged.
#include "app_infra/brokered_access/search_cursor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zarvo {
namespace {

// After the v1 prefix come the snapshot id and the screen and audio offsets. Accepted texts may be
// wrapped in whitespace, including an em space, and may carry a plus sign or "-0". The snapshot
// may reach the largest signed 64-bit value. Another field count, prefix or case, a negative or
// non-digit value, an inner space or an overflowing number is invalid. Offsets above 1000 give the
// paging-window error.
TEST(SearchCursor, DecodeAcceptsOnlyFourPartV1CursorsWithinThePagingWindow) {
  const std::string invalid = "invalid search request: cursor is not a valid search cursor";
  const std::string past =
      "invalid search request: cursor is past the end of the paging window — narrow the query or "
      "its time range";
  struct Case {
    std::string text;
    std::optional<BrokerSearchCursor> decoded;
    // Left empty for the cases that are expected to decode.
    std::string error = "";
  };
  const Case cases[] = {
      {"v1:42:20:8", BrokerSearchCursor{42, 20, 8}},
      {" \t v1:42:20:8\n\u2003", BrokerSearchCursor{42, 20, 8}},
      {"v1:+42:+20:+8", BrokerSearchCursor{42, 20, 8}},
      {"v1:-0:0:0", BrokerSearchCursor{0, 0, 0}},
      {"v1:9223372036854775807:1000:1000", BrokerSearchCursor{9223372036854775807, 1000, 1000}},
      {"v1:42:20", std::nullopt, invalid},
      {"v1:42:20:8:1", std::nullopt, invalid},
      {"v2:42:20:8", std::nullopt, invalid},
      {"V1:42:20:8", std::nullopt, invalid},
      {"v1:-1:20:8", std::nullopt, invalid},
      {"v1:42:2a:8", std::nullopt, invalid},
      {"v1:42:20:-8", std::nullopt, invalid},
      {"v1:42:+-20:8", std::nullopt, invalid},
      {"v1:42: 20:8", std::nullopt, invalid},
      {"v1::20:8", std::nullopt, invalid},
      {"v1:9223372036854775808:20:8", std::nullopt, invalid},
      {"v1:42:4294967296:8", std::nullopt, invalid},
      {"", std::nullopt, invalid},
      {"v1:42:1001:8", std::nullopt, past},
      {"v1:42:0:1001", std::nullopt, past},
      // Not a cursor outranks an offset past the window.
      {"v1:-1:1001:0", std::nullopt, invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = BrokerSearchCursor::decode(c.text);
    if (c.decoded) {
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_EQ(*decoded, *c.decoded);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().message(), c.error);
    }
  }
}

// Cursor 7, 990, 3 survives a round trip through its text. An offset of 1010 is still written out,
// though decode would refuse it as past the window.
TEST(SearchCursor, EncodeIsReadBackAndWritesOffsetsPastTheWindowAsTheyAre) {
  const BrokerSearchCursor cursor{7, 990, 3};
  EXPECT_EQ(cursor.encode(), "v1:7:990:3");
  EXPECT_EQ(*BrokerSearchCursor::decode(cursor.encode()), cursor);
  EXPECT_EQ((BrokerSearchCursor{7, 1010, 0}).encode(), "v1:7:1010:0");
}

}  // namespace
}  // namespace zarvo
