// The YAML writer: which strings are quoted so that YAML 1.1 and 1.2 readers keep them strings,
// that quoted text reads back exactly (checked with yaml-cpp's reader), and the number, empty
// collection and failure forms.
#include "cli/yaml_output.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <limits>
#include <string>

namespace zarvo {
namespace {

using Json = nlohmann::ordered_json;

// Strings a YAML reader would take for something else, or not keep as written, when plain.
const char* const kMustQuote[] = {
    // null and booleans, YAML 1.1 and 1.2, in any case
    "", "~", "null", "Null", "NULL", "nULL", "true", "False", "TRUE", "yes", "No", "YES", "on",
    "Off", "OFF", "y", "Y", "n", "N", "yEs",
    // integers: decimal, underscores, signs, octal (1.1 and 1.2), hex, binary, sexagesimal
    "0", "42", "-17", "+5", "1_000", "012", "0o17", "0x1F", "0X1f", "0b1010", "-0b1", "190:20:30",
    "1:30",
    // floats: fractions, exponents, the 1.1 dotted forms, infinities and not-a-number
    "3.14", "-.5", ".5", "1.", "1e5", "1E+5", "6.8523015e+5", "1.2.3", ".", "190:20:30.15", ".inf",
    "-.Inf", "+.INF", ".nan", ".NaN", ".NAN",
    // timestamps
    "2024-05-01", "2024-5-1", "2024-05-01T10:20:30Z", "2024-05-01 10:20:30.5 -5",
    "2024-05-01t10:20:30+02:00",
    // merge and value keys of YAML 1.1
    "<<", "=",
    // starting with an indicator
    "-", "-x", "- item", "?", "?x", ":x", ",x", "[1, 2]", "]", "{a: 1}", "}", "#tag", "&anchor",
    "*alias", "!tag", "|", ">", "'quoted'", "\"quoted\"", "%YAML", "@handle", "`cmd`",
    // document markers, blanks at the edges, comments and mapping indicators inside
    "---", "...", "...x", " leading", "trailing ", "key: value",
    "ends with colon:", "text #comment",
    // line breaks and characters that must be escaped
    "line one\nline two", "line\r", "tab\there", "bell\x07", "del\x7F", "nel\xC2\x85", "c1\xC2\x9B",
    "bom\xEF\xBB\xBF", "ls\xE2\x80\xA8", "ps\xE2\x80\xA9"};

// Strings that stay plain and still read back as the same strings.
const char* const kPlain[] = {"hello world",
                              "Zürich",
                              "日本語のテキスト",
                              "emoji 😀 text",
                              "a:b",
                              "https://example.com/a?b=c#frag",
                              "a-b",
                              "x#y",
                              "1st place",
                              "v1.2",
                              "yes please",
                              "nullable",
                              "truely",
                              "0xZZ",
                              "12 apples",
                              "2024 was a year",
                              "comma, inside",
                              "quote \" inside",
                              "not [first",
                              "~tilde",
                              "C:\\path",
                              "noncharacters \xEF\xB7\x90 \xF0\x9F\xBF\xBE inside"};

std::string write_field(const std::string& text) {
  const auto out = write_yaml(Json{{"k", text}});
  EXPECT_TRUE(out.has_value()) << out.error().message;
  return out ? *out : "";
}

TEST(YamlOutput, QuotesEveryStringAReaderWouldResolveOrAlterAndReadsItBackExactly) {
  for (const char* text : kMustQuote) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    EXPECT_FALSE(yaml_plain_scalar_allowed(text));
    const std::string yaml = write_field(text);
    EXPECT_TRUE(yaml.starts_with("k: \"")) << yaml;
    const YAML::Node node = YAML::Load(yaml)["k"];
    EXPECT_EQ(node.Tag(), "!") << "read back as a plain scalar: " << yaml;
    EXPECT_EQ(node.as<std::string>(), text) << yaml;
  }
}

TEST(YamlOutput, LeavesOrdinaryTextPlainAndReadsItBackExactly) {
  for (const char* text : kPlain) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(yaml_plain_scalar_allowed(text));
    const std::string yaml = write_field(text);
    EXPECT_EQ(YAML::Load(yaml)["k"].as<std::string>(), text) << yaml;
  }
}

TEST(YamlOutput, KeysAreQuotedByTheSameRules) {
  const auto out = write_yaml(Json{{"yes", 1}, {"2024-05-01", 2}, {"plain key", 3}});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "\"yes\": 1\n\"2024-05-01\": 2\nplain key: 3\n");
}

TEST(YamlOutput, WritesNumbersNullEmptyCollectionsAndNestingInBlockStyle) {
  const Json value = {{"int", -5},
                      {"big", std::numeric_limits<std::uint64_t>::max()},
                      {"float", 0.1},
                      {"whole float", 2.0},
                      // A YAML 1.1 float needs a dot: an exponent alone would read as a string.
                      {"huge", 1e21},
                      {"not finite", std::numeric_limits<double>::quiet_NaN()},
                      {"flag", false},
                      {"nothing", nullptr},
                      {"empty list", Json::array()},
                      {"empty map", Json::object()},
                      {"list", {{{"a", 1}, {"b", Json::array()}}, Json::array({1, 2})}}};
  const auto out = write_yaml(value);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out,
            "int: -5\n"
            "big: 18446744073709551615\n"
            "float: 0.1\n"
            "whole float: 2.0\n"
            "huge: 1.0e+21\n"
            "not finite: null\n"
            "flag: false\n"
            "nothing: null\n"
            "empty list: []\n"
            "empty map: {}\n"
            "list:\n"
            "  - a: 1\n"
            "    b: []\n"
            "  -\n"
            "    - 1\n"
            "    - 2\n");
}

TEST(YamlOutput, TextThatIsNotUtf8FailsAsASerializationErrorInsteadOfThrowing) {
  for (const std::string bad : {"caf\xE9", "\xC0\xAF", "\xED\xA0\x80", "cut \xE2\x82"}) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    for (const Json& value : {Json{{"k", bad}}, Json{{bad, 1}}, Json{{"k", {bad}}}}) {
      const auto out = write_yaml(value);
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().code, CliErrorCode::OutputSerializationFailed);
      EXPECT_NE(out.error().message.find("UTF-8"), std::string::npos) << out.error().message;
    }
  }
}

// yaml-cpp turns noncharacters into U+FFFD inside quotes; U+FFFE and U+FFFF always need quotes.
TEST(YamlOutput, NoncharacterInAStringThatNeedsQuotesFailsInsteadOfBeingReplaced) {
  for (const std::string text :
       {"a: \xEF\xB7\x90", "x\xEF\xBF\xBE", "\xEF\xBF\xBF", "- \xF0\x9F\xBF\xBF"}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    for (const Json& value : {Json{{"k", text}}, Json{{text, 1}}}) {
      const auto out = write_yaml(value);
      ASSERT_FALSE(out.has_value()) << *out;
      EXPECT_EQ(out.error().code, CliErrorCode::OutputSerializationFailed);
      EXPECT_NE(out.error().message.find("noncharacter"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zarvo
