// Skipping a value by its syntax alone: what the full reader refuses for its content (nesting
// past its limit, numbers out of range, lone surrogates) passes, what is not JSON does not, and
// the reader stops where the value ends, as the full skip does.
#include "strict_json/strict_json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvo {
namespace {

std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(StrictJsonReader, SyntaxSkipPassesContentTheFullReaderRefusesAndStopsAtTheValuesEnd) {
  struct Case {
    std::string text;
    std::string error;      // the syntax skip's message; empty when it passes
    bool full_skip_passes;  // whether skip_value() passes too
  };
  const Case cases[] = {
      {R"({"a":[1,-2.5e3,true,false,null,"x\n\u00e9"],"b":{}} tail)", "", true},
      {"[" + nested(StrictJsonReader::kMaxDepth - 1) + "]", "", true},
      {"[" + nested(StrictJsonReader::kMaxDepth) + "]", "", false},
      {R"({"x":)" + nested(100'000) + "}", "", false},
      {R"({"limit":1e400})", "", false},
      {R"(["\ud800","\udc00x"])", "", false},
      {R"([1,])", "trailing comma at line 1 column 4", false},
      {R"({"a" 1})", "expected `:` at line 1 column 6", false},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8", false},
      {R"([1}])", "expected `,` or `]` at line 1 column 3", false},
      {R"({1:2})", "key must be a string at line 1 column 2", false},
      {R"(["\x"])", "invalid escape at line 1 column 4", false},
      {R"(["\u12G4"])", "invalid escape at line 1 column 7", false},
      {"[\"a\tb\"]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 4",
       false},
      {"[01]", "invalid number at line 1 column 3", false},
      {nested(100'000).substr(0, 150'000), "EOF while parsing a list at line 1 column 150000",
       false},
  };
  for (const Case& c : cases) {
    const std::string label = c.text.substr(0, 60);
    StrictJsonReader syntax(c.text);
    const auto skipped = syntax.skip_value_syntax();
    if (!c.error.empty()) {
      ASSERT_FALSE(skipped) << label;
      EXPECT_EQ(skipped.error().to_string(), c.error) << label;
      continue;
    }
    ASSERT_TRUE(skipped) << label << ": " << skipped.error().to_string();
    StrictJsonReader full(c.text);
    const auto full_skipped = full.skip_value();
    EXPECT_EQ(full_skipped.has_value(), c.full_skip_passes) << label;
    if (full_skipped) EXPECT_EQ(syntax.offset(), full.offset()) << label;
    EXPECT_EQ(c.text.substr(syntax.offset()).find_first_not_of(" tail"), std::string::npos)
        << label;
  }
}

}  // namespace
}  // namespace zarvo
