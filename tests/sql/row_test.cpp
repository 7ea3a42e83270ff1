// The strict storage-class rule of typed row reads.
#include "sql/row.h"

#include <gtest/gtest.h>

#include <limits>

namespace zarvo::sql {
namespace {

// Builds a one-column row whose only column is named "c" and holds v.
Row row_of(Value v) {
  return Row(std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"c"}),
             {std::move(v)});
}

TEST(Row, ReadsFollowTheStorageClassOfTheStoredValue) {
  struct Case {
    const char* name;
    Value value;
    bool as_int, as_double, as_text, as_blob, as_bool;
  };
  // An integer also reads as double and as bool, text also reads as Blob, a real reads only as
  // double, and NULL reads as none of them.
  const Case cases[] = {
      {"integer", Value(std::int64_t{7}), true, true, false, false, true},
      {"real", Value(1.5), false, true, false, false, false},
      {"text", Value(std::string("x")), false, false, true, true, false},
      {"blob", Value(Blob{1, 2}), false, false, false, true, false},
      {"null", Value(Null{}), false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const Row r = row_of(c.value);
    EXPECT_EQ(r.get<std::int64_t>("c").has_value(), c.as_int) << c.name;
    EXPECT_EQ(r.get<double>("c").has_value(), c.as_double) << c.name;
    EXPECT_EQ(r.get<std::string>("c").has_value(), c.as_text) << c.name;
    EXPECT_EQ(r.get<Blob>("c").has_value(), c.as_blob) << c.name;
    EXPECT_EQ(r.get<bool>("c").has_value(), c.as_bool) << c.name;
    // An optional reads NULL as absent and everything else by the rule of its inner type.
    EXPECT_EQ(r.get<std::optional<std::int64_t>>("c").has_value(),
              c.as_int || std::holds_alternative<Null>(c.value))
        << c.name;
  }
}

TEST(Row, NarrowIntegersRefuseOutOfRangeValuesInsteadOfWrapping) {
  // int32 max + 1 is 2147483648, one past the range, so the int32 read fails instead of wrapping
  // to -2147483648.
  const Row big = row_of(Value(std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1));
  EXPECT_FALSE(big.get<std::int32_t>("c"));
  // -1 has no uint32 value and is refused, while the same -1 fits int32 and reads back unchanged.
  EXPECT_FALSE(row_of(Value(std::int64_t{-1})).get<std::uint32_t>("c"));
  EXPECT_EQ(*row_of(Value(std::int64_t{-1})).get<std::int32_t>("c"), -1);
}

TEST(Row, InvalidUtf8TextAndUnknownColumnsFailTheRead) {
  // "\xC3" opens a two-byte UTF-8 sequence but '(' is no continuation byte, so the text read fails
  // with ColumnDecode.
  auto bad = row_of(Value(std::string("ok\xC3("))).get<std::string>("c");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, SqlErrorKind::ColumnDecode);
  // Asking for a column the row lacks fails with ColumnNotFound, and the message names that
  // column.
  auto missing = row_of(Value(std::int64_t{1})).get<std::int64_t>("other");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SqlErrorKind::ColumnNotFound);
  EXPECT_NE(missing.error().to_string().find("other"), std::string::npos);
}

}  // namespace
}  // namespace zarvo::sql
