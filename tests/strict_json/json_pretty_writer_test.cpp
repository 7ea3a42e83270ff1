// The pretty writer: layout and escaping exactly as the desktop app's files are written, and what
// it writes reads back unchanged.
#include "strict_json/json_pretty_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "strict_json/strict_json_reader.h"

namespace zarvo::strict_json {
namespace {

using nlohmann::ordered_json;

// The expected text shows each layout rule: two spaces per level, keys in the order they were set
// (ordered_json keeps insertion order), nullptr written as null and an empty array as [] on one
// line. The largest 64-bit unsigned value is written digit for digit, and the text ends at the
// closing brace with no newline.
TEST(JsonPrettyWriter, WritesTwoSpaceIndentInInsertionOrderWithoutFinalNewline) {
  ordered_json file = ordered_json::object();
  file["schemaVersion"] = 1;
  file["grants"] = ordered_json::array();
  ordered_json grant = ordered_json::object();
  grant["id"] = "g1";
  grant["blockedAtUnixMs"] = nullptr;
  grant["scope"] = {{"recent_days", {{"days", 7}}}};
  grant["createdAtUnixMs"] = 18446744073709551615ull;
  file["grants"].push_back(grant);
  file["empty"] = ordered_json::array();

  auto text = write_pretty_json(file);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"grants\": [\n"
            "    {\n"
            "      \"id\": \"g1\",\n"
            "      \"blockedAtUnixMs\": null,\n"
            "      \"scope\": {\n"
            "        \"recent_days\": {\n"
            "          \"days\": 7\n"
            "        }\n"
            "      },\n"
            "      \"createdAtUnixMs\": 18446744073709551615\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}");
}

TEST(JsonPrettyWriter, EscapesOnlyQuoteBackslashAndControlsBelowSpace) {
  // The label mixes bytes that must be escaped (quote, backslash, low controls, newline, tab, a
  // NUL) with ones that pass through raw ('/', 0x7f and multi-byte UTF-8). The NUL is appended
  // separately because a string literal would end the std::string at it.
  const std::string label = std::string("a\"b\\c/d\x01\x1f\x7f\n\t\xC3\xA9\xE2\x80\xA8") + '\0';
  auto text = write_pretty_json(ordered_json(label));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "\"a\\\"b\\\\c/d\\u0001\\u001f\x7f\\n\\t\xC3\xA9\xE2\x80\xA8\\u0000\"");

  // Reading the text back must give the exact original bytes, NUL included, so the escaping loses
  // nothing.
  StrictJsonReader reader(*text);
  ASSERT_TRUE(reader.peek_value());
  auto back = reader.read_string();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, label);
}

// An invalid byte inside a string must come back as an error value whose message names UTF-8,
// rather than escape as an exception from the JSON library.
TEST(JsonPrettyWriter, TextThatIsNotUtf8IsAnErrorNotAThrow) {
  auto text = write_pretty_json(ordered_json("a\xFF"));
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().message.find("UTF-8"), std::string::npos) << text.error().message;
}

}  // namespace
}  // namespace zarvo::strict_json
