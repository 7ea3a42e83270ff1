// Reading window metadata snapshots from the JSON the desktop app stores: both accepted shapes,
// the strictness on duplicates and id ranges, and errors that point at the offending place.
#include "capture_metadata/frame_metadata_snapshot.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvo {
namespace {

// Only the app name and window id are set; every other field is left absent.
FrameMetadataSnapshot app_window(std::string app, std::uint32_t window) {
  FrameMetadataSnapshot s;
  s.app_name = std::move(app);
  s.window_id = window;
  return s;
}

// full uses both ends of the u32 range, window id 0 and display id 4294967295, to show that both
// bounds are accepted.
TEST(FrameMetadataSnapshot, AcceptedDocumentsFillExactlyTheFieldsTheyGive) {
  FrameMetadataSnapshot full;
  full.app_bundle_id = "com.example.editor";
  full.app_name = "Editor \xC3\xA9";
  full.window_title = "notes.txt";
  full.window_id = 0;
  full.browser_url = "https://example.com/a?b=c";
  full.display_id = 4294967295u;
  full.metadata_redaction_reason = "private_window";
  full.metadata_redaction_source_id = "src-1";

  struct Case {
    const char* name;
    std::string json;
    FrameMetadataSnapshot expected;
  };
  const Case cases[] = {
      {"unknown keys are skipped whatever their value",
       R"({"appName":"Editor","windowId":7,"extra":[1,{"a":[null,true,-2.5e-3]},"x"]})",
       app_window("Editor", 7)},
      {"every field, escapes decoded, id bounds included",
       R"({"appBundleId":"com.example.editor","appName":"Editor \u00e9","windowTitle":"notes.txt",)"
       R"("windowId":0,"browserUrl":"https:\/\/example.com\/a?b=c","displayId":4294967295,)"
       R"("metadataRedactionReason":"private_window","metadataRedactionSourceId":"src-1"})",
       full},
      {"an escaped key names the same field", R"({"\u0061ppName":"Editor","windowId":7})",
       app_window("Editor", 7)},
      {"keys match case-sensitively", R"({"AppName":"Editor","appName":"X","windowId":1})",
       app_window("X", 1)},
      {"null and missing keys are absent", R"({"windowId":null,"appName":null})", {}},
      {"an empty object has every field absent", "{}", {}},
      {"whitespace may surround the document",
       " \n\t{ \"appName\" : \"Editor\" , \"windowId\": 7 }\r\n ", app_window("Editor", 7)},
      {"an unknown key may repeat", R"({"x":1,"x":2})", {}},
      {"an array of eight nulls has every field absent",
       "[null,null,null,null,null,null,null,null]",
       {}},
      {"an array fills the fields in order",
       R"(["com.example.editor","Editor \u00e9","notes.txt",0,"https://example.com/a?b=c",)"
       R"(4294967295,"private_window","src-1"])",
       full},
  };
  for (const auto& c : cases) {
    auto snapshot = FrameMetadataSnapshot::from_json(c.json);
    ASSERT_TRUE(snapshot) << c.name << ": " << snapshot.error().to_string();
    EXPECT_EQ(*snapshot, c.expected) << c.name;
  }
}

// The ids must be JSON integers: 7.0 and 1e3 are read as floating point and refused even though
// their values are whole numbers.
TEST(FrameMetadataSnapshot, InvalidDocumentsAreRefusedWithTheReadersMessage) {
  struct Case {
    const char* name;
    std::string json;
    std::string message;  // the error text without its position
  };
  const Case cases[] = {
      {"negative window id", R"({"windowId":-1})", "invalid value: integer `-1`, expected u32"},
      {"window id past 32 bits", R"({"windowId":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"window id with a fraction", R"({"windowId":7.0})",
       "invalid type: floating point `7`, expected u32"},
      {"window id with an exponent", R"({"displayId":1e3})",
       "invalid type: floating point `1000`, expected u32"},
      {"window id as a string", R"({"windowId":"7"})", "invalid type: string \"7\", expected u32"},
      {"text field as a number", R"({"appName":5})",
       "invalid type: integer `5`, expected a string"},
      {"text field as an array", R"({"windowTitle":["a"]})",
       "invalid type: sequence, expected a string"},
      {"a field given twice", R"({"appName":"a","windowId":1,"appName":"b"})",
       "duplicate field `appName`"},
      {"a field given twice, the first time as null", R"({"appName":null,"appName":"b"})",
       "duplicate field `appName`"},
      {"an array of seven", "[null,null,null,null,null,null,null]",
       "invalid length 7, expected struct FrameMetadataSnapshot with 8 elements"},
      {"an array of nine", "[null,null,null,null,null,null,null,null,null]", "trailing characters"},
      {"an array element of the wrong type", R"([null,null,null,"7",null,null,null,null])",
       "invalid type: string \"7\", expected u32"},
      {"a string document", R"("Editor")",
       "invalid type: string \"Editor\", expected struct FrameMetadataSnapshot"},
      {"a null document", "null", "invalid type: null, expected struct FrameMetadataSnapshot"},
      {"a number document", "12",
       "invalid type: integer `12`, expected struct FrameMetadataSnapshot"},
      {"a second document", "{} {}", "trailing characters"},
      {"empty text", "", "EOF while parsing a value"},
      {"an unclosed object", R"({"appName":"a")", "EOF while parsing an object"},
      {"a trailing comma", R"({"appName":"a",})", "trailing comma"},
      {"a broken value under an unknown key", R"({"x":[1,}})", "expected value"},
      {"a leading zero", R"({"windowId":07})", "invalid number"},
      {"a raw control character in a string", "{\"appName\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"a lone surrogate escape", R"({"appName":"\ud800x"})",
       "lone leading surrogate in hex escape"},
      {"bytes that are not UTF-8 in a string", "{\"appName\":\"a\xFF\"}",
       "invalid UTF-8 in string"},
      {"an unknown escape", R"({"appName":"\q"})", "invalid escape"},
      {"nesting past the limit under an unknown key",
       "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}", "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto snapshot = FrameMetadataSnapshot::from_json(c.json);
    ASSERT_FALSE(snapshot) << c.name;
    EXPECT_EQ(snapshot.error().message, c.message) << c.name;
  }
}

TEST(FrameMetadataSnapshot, ErrorsNameTheLineAndColumnWhereReadingStopped) {
  struct Case {
    std::string json;
    std::string error;
  };
  const Case cases[] = {
      {"{\n  \"appName\": 5\n}",
       "invalid type: integer `5`, expected a string at line 2 column 14"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[null,\nnull]",
       "invalid length 2, expected struct FrameMetadataSnapshot with 8 elements "
       "at line 2 column 5"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
  };
  for (const auto& c : cases) {
    auto snapshot = FrameMetadataSnapshot::from_json(c.json);
    ASSERT_FALSE(snapshot) << c.json;
    EXPECT_EQ(snapshot.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace zarvo
