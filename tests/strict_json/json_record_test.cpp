// Reading records: each refusal names what was found, what was expected and where reading
// stopped, in the texts that the desktop app's files are checked against.
#include "strict_json/json_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zarvo::strict_json {
namespace {

// A record with every kind of field the broker's files use: a required text, a defaulted count,
// an optional time and a unit-only enum.
struct Sample {
  std::string name;
  // 7 is kept when the key is absent; every case that omits count expects 7.
  std::uint32_t count = 7;
  std::optional<std::uint64_t> at;
  // Holds the position in kColours, not the name: 0 when absent, 2 for "blue".
  std::size_t colour = 0;
};

// read_unit_variant answers with the position of the matched name, so this order fixes the stored
// numbers.
constexpr std::array<std::string_view, 3> kColours = {"red", "green", "blue"};

JsonReadResult<std::size_t> read_colour(StrictJsonReader& reader) {
  return read_unit_variant(reader, kColours);
}

// Each row gives a key, what a missing key means, and the reader that stores into the member. Row
// order is also the element order of the array form, so ["a",3,5,"green"] fills name, count, at,
// colour in turn. "at" may be left out of an object only: ["a",3,null] passes without colour, but
// ["a",1] is refused for lacking at.
constexpr std::array<RecordField<Sample>, 4> kSampleFields = {{
    {"name", WhenAbsent::Fail, into<&Sample::name, read_text>},
    {"count", WhenAbsent::UseDefault, into<&Sample::count, read_u32>},
    {"at", WhenAbsent::UseDefaultInObject, into<&Sample::at, nullable<read_u64>>},
    {"colour", WhenAbsent::UseDefault, into<&Sample::colour, read_colour>},
}};

// "struct Sample" is the name the refusal texts quote after "expected".
JsonReadResult<Sample> read_sample(std::string_view text) {
  return read_record_document(text, "struct Sample", kSampleFields);
}

TEST(JsonRecord, AcceptedFormsReadTheSameRecord) {
  struct Case {
    const char* text;
    std::string name;
    std::uint32_t count;
    std::optional<std::uint64_t> at;
    std::size_t colour;
  };
  const Case cases[] = {
      {R"({"name":"a"})", "a", 7, std::nullopt, 0},
      {R"({"at":18446744073709551615,"name":"a","count":4294967295})", "a", 4294967295u,
       18446744073709551615ull, 0},
      {R"({"name":"a","extra":{"deep":[1,2,{"x":null}]},"other":-1.5})", "a", 7, std::nullopt, 0},
      {R"({"name":"a","colour":"blue"})", "a", 7, std::nullopt, 2},
      {R"({"name":"a","colour":{"green":null}})", "a", 7, std::nullopt, 1},
      {R"({"name":"a","at":null})", "a", 7, std::nullopt, 0},
      {R"(["a",3,5,"green"])", "a", 3, 5, 1},
      {R"(["a",3,null])", "a", 3, std::nullopt, 0},
      {" \n\t{\"name\":\"\\u00e9\\ud83d\\ude00\"} \r\n", "\xC3\xA9\xF0\x9F\x98\x80", 7,
       std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto sample = read_sample(c.text);
    // The reader's own error text is printed, so an accepted form that gets refused shows why.
    ASSERT_TRUE(sample) << c.text << ": " << sample.error().to_string();
    EXPECT_EQ(sample->name, c.name) << c.text;
    EXPECT_EQ(sample->count, c.count) << c.text;
    EXPECT_EQ(sample->at, c.at) << c.text;
    EXPECT_EQ(sample->colour, c.colour) << c.text;
  }
}

TEST(JsonRecord, RefusalsCarryTheReadersTextAndPosition) {
  struct Case {
    const char* what;
    const char* text;
    std::string error;
  };
  // A number with a fraction or exponent is refused as floating point even when it is whole: 2.0
  // prints as `2` and 1e3 as `1000`. -0 counts as floating point, while -1 is an integer out of
  // range. Past 64 bits a number reads as floating point, but past 32 bits it is still an integer.
  // Positions point where reading stopped: in {"count":1}, 11 characters long, the missing key is
  // reported at column 11, the closing brace; in null, at column 4, its last letter. A variant
  // given as a number, or a variant object with a second key, falls back to the generic "expected
  // value". An array's fifth element is trailing characters.
  const Case cases[] = {
      {"missing required key", R"({"count":1})", "missing field `name` at line 1 column 11"},
      {"key given twice", R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {"key given twice, first as null", R"({"at":null,"name":"a","at":1})",
       "duplicate field `at`"},
      {"text as number", R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {"fraction", R"({"name":"a","count":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {"whole number written with a fraction", R"({"name":"a","count":2.0})",
       "invalid type: floating point `2`, expected u32"},
      {"exponent", R"({"name":"a","at":1e3})", "invalid type: floating point `1000`, expected u64"},
      {"negative", R"({"name":"a","at":-1})", "invalid value: integer `-1`, expected u64"},
      {"negative zero", R"({"name":"a","at":-0})",
       "invalid type: floating point `-0`, expected u64"},
      {"past 32 bits", R"({"name":"a","count":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"past 64 bits", R"({"name":"a","at":18446744073709551616})",
       "invalid type: floating point `18446744073709551616`, expected u64"},
      {"number as string", R"({"name":"a","count":"1"})",
       "invalid type: string \"1\", expected u32"},
      {"boolean for number", R"({"name":"a","count":true})",
       "invalid type: boolean `true`, expected u32"},
      {"null for a required value", R"({"name":null})", "invalid type: null, expected a string"},
      {"unknown variant", R"({"name":"a","colour":"pink"})",
       "unknown variant `pink`, expected one of `red`, `green`, `blue`"},
      {"unknown variant as a key", R"({"name":"a","colour":{"pink":null}})",
       "unknown variant `pink`, expected one of `red`, `green`, `blue`"},
      {"variant as a number", R"({"name":"a","colour":1})", "expected value at line 1 column 22"},
      {"unit variant carrying a value", R"({"name":"a","colour":{"red":1}})",
       "invalid type: integer `1`, expected unit"},
      {"variant object with a second key", R"({"name":"a","colour":{"red":null,"blue":null}})",
       "expected value at line 1 column 32"},
      {"not a record", R"("a")", "invalid type: string \"a\", expected struct Sample"},
      {"null document", "null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {"empty array", "[]", "invalid length 0, expected struct Sample with 4 elements"},
      {"array too long", R"(["a",1,null,"red",5])", "trailing characters"},
      {"array without an element the object may leave out", R"(["a",1])",
       "invalid length 2, expected struct Sample with 4 elements at line 1 column 7"},
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"blank text", "  \n ", "EOF while parsing a value at line 2 column 1"},
      {"second document", R"({"name":"a"} {})", "trailing characters at line 1 column 14"},
      {"broken value under an unknown key", R"({"name":"a","x":[1,]})", "trailing comma"},
  };
  for (const auto& c : cases) {
    auto sample = read_sample(c.text);
    ASSERT_FALSE(sample) << c.what;
    const std::string error = sample.error().to_string();
    // Only expected texts that contain " at line " are compared with to_string(), which appends
    // the position. The rest are compared with the bare message, so their positions go unchecked.
    if (c.error.find(" at line ") == std::string::npos) {
      EXPECT_EQ(sample.error().message, c.error) << c.what;
    } else {
      EXPECT_EQ(error, c.error) << c.what;
    }
  }
}

// A one-field record's length text uses the singular "element". "[]" stops at column 2, its
// closing bracket.
TEST(JsonRecord, OneElementRecordsNameTheSingularLength) {
  struct One {
    std::string path;
  };
  constexpr std::array<RecordField<One>, 1> kFields = {{
      {"path", WhenAbsent::Fail, into<&One::path, read_text>},
  }};
  auto read_one = [&](std::string_view text) {
    return read_document<One>(text, [&](StrictJsonReader& reader, One& one) {
      return read_record(reader, "struct One", kFields, one);
    });
  };
  // "[]" lacks the required path; a one-element array fills it.
  auto empty = read_one("[]");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(),
            "invalid length 0, expected struct One with 1 element at line 1 column 2");
  auto single = read_one(R"(["/p"])");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->path, "/p");
}

// one_of quotes a lone name by itself and joins two names with "or". Three or more get "one of"
// and commas, the form the unknown-variant refusals above quote.
TEST(JsonRecord, VariantListsReadAsTheReaderWritesThem) {
  const std::array<std::string_view, 1> one = {"a"};
  const std::array<std::string_view, 2> two = {"recent_days", "all_retained_history"};
  EXPECT_EQ(one_of(one), "`a`");
  EXPECT_EQ(one_of(two), "`recent_days` or `all_retained_history`");
  EXPECT_EQ(one_of(kColours), "one of `red`, `green`, `blue`");
}

}  // namespace
}  // namespace zarvo::strict_json
