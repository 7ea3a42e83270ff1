// Decoding of tool arguments and the published input schemas: every reason a call's arguments are
// refused for, member order deciding which problem is reported, and the schemas word for word.
#include "cli/mcp/tool_params.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvo {
namespace {

using Json = nlohmann::ordered_json;

// What a record decodes to, as JSON, so that one table can hold all four records.
template <class Record>
boost::system::result<Json, std::string> decoded(std::string_view arguments) {
  // A refusal is forwarded as the decoder's own reason string, so the tables below compare the
  // exact wording.
  auto record = decode_params<Record>(arguments);
  if (!record) return {boost::system::in_place_error, record.error()};
  Json out = Json::object();
  // The null `Record*` only picks the `param_fields` overload for this record type. Nothing here
  // dereferences it.
  const Record* tag = nullptr;
  // `ordered_json` keeps insertion order, so the dumped object lists members in field-table order.
  // The expected strings depend on that order.
  for (const auto& field : param_fields(tag)) {
    // `field.member` is a variant of member pointers, and the visit picks up the pointer of the
    // matching type.
    std::visit(
        [&](auto member) {
          const auto& value = (*record).*member;
          // An optional-like member that is empty becomes JSON null, which is why absent fields
          // appear as null in the expected texts.
          if constexpr (requires { value.has_value(); }) {
            out[std::string(field.name)] = value ? Json(*value) : Json();
          } else {
            // Required members are written as they are.
            out[std::string(field.name)] = value;
          }
        },
        field.member);
  }
  return {boost::system::in_place_value, std::move(out)};
}

using Decoder = boost::system::result<Json, std::string> (*)(std::string_view);

// `decode` is a plain function pointer, so one table can mix all four record types.
struct Case {
  std::string_view label;
  Decoder decode;
  std::string_view arguments;
  // The record's fields as JSON (absent fields as null), or the refusal's reason.
  std::string_view expected;
  bool refused = false;
};

// Pointers to the template instantiations. Comparing `c.decode == kSearch` by address is how
// search cases are recognised.
constexpr Decoder kSearch = decoded<SearchParams>;
constexpr Decoder kTimeline = decoded<TimelineParams>;
constexpr Decoder kSpeakers = decoded<SpeakersParams>;
constexpr Decoder kResultId = decoded<ResultIdParams>;

// The rest of a `SearchParams` dump after `query`: nine nulls and the closing brace. For example,
// `{"query":"x"` plus this tail gives the whole object.
constexpr std::string_view kSearchNulls =
    R"(,"from":null,"to":null,"limit":null,"app":null,"window_title":null,"url":null,)"
    R"("url_regex":null,"speaker":null,"cursor":null})";

TEST(ToolParams, DecodesEveryFieldAndSkipsKeysThatMatchNoField) {
  // Search rows list only the open `{"query":...` prefix. For example, `"Query":"y"` is skipped
  // and `query` stays "x". The largest u32, 4294967295, is accepted here; one more is refused in
  // the next test.
  const Case cases[] = {
      {"speakers from an empty object", kSpeakers, "{}", R"({"name":null,"limit":null})"},
      {"a key differing in case is skipped", kSearch, R"({"query":"x","Query":"y"})",
       std::string_view(R"({"query":"x")")},
      {"the largest u32", kSpeakers, R"({"limit":4294967295})",
       R"({"name":null,"limit":4294967295})"},
      {"null optional fields are absent", kSpeakers, R"({"name":null,"limit":null})",
       R"({"name":null,"limit":null})"},
      {"unknown keys of any kind are skipped", kResultId,
       R"({"x":{"opaque_result_id":1},"opaque_result_id":"r","y":[1,{}],"z":null})",
       R"({"opaque_result_id":"r"})"},
      {"empty texts are kept", kTimeline, R"({"from":"","to":"","url":""})",
       R"({"from":"","to":"","limit":null,"app":null,"window_title":null,"url":"",)"
       R"("url_regex":null,"speaker":null})"},
  };
  for (const Case& c : cases) {
    const auto result = c.decode(c.arguments);
    ASSERT_TRUE(result) << c.label << ": " << result.error();
    std::string expected(c.expected);
    // Search rows end without a closing brace, and the shared tail of nulls completes them.
    if (c.decode == kSearch) expected += kSearchNulls;
    // The dumps are compared as strings, so key order counts as much as values do.
    EXPECT_EQ(result->dump(), expected) << c.label;
  }
}

// The keys are given in reverse member order, yet the dump comes out in member order. The order
// comes from the field table, not the input. A zero limit and the spaces around the query are
// kept.
TEST(ToolParams, SearchTakesEveryFieldUnchanged) {
  const auto result = kSearch(
      R"({"cursor":"c","speaker":"s","url_regex":"r","url":"u","window_title":"w","app":"a",)"
      R"("limit":0,"to":"t","from":"f","query":" q "})");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->dump(),
            R"({"query":" q ","from":"f","to":"t","limit":0,"app":"a","window_title":"w",)"
            R"("url":"u","url_regex":"r","speaker":"s","cursor":"c"})");
}

// Decoding reports the first problem in document order. A whole float such as 5.0 is refused for a
// u32. An empty timeline object names `from` before `to`. A bad `limit` in `{"limit":1.5}` beats
// the missing `from`, which shows that values are checked as they are read and missing fields only
// afterwards.
TEST(ToolParams, RefusesWithTheReaderMessageOfTheFirstProblem) {
  const Case cases[] = {
      {"integer query", kSearch, R"({"query":5})", "invalid type: integer `5`, expected a string"},
      {"missing query", kSearch, "{}", "missing field `query`"},
      {"null required text", kSearch, R"({"query":null})", "invalid type: null, expected a string"},
      {"negative limit", kSearch, R"({"query":"x","limit":-1})",
       "invalid value: integer `-1`, expected u32"},
      {"limit past u32", kSearch, R"({"query":"x","limit":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"fractional limit", kSearch, R"({"query":"x","limit":10.5})",
       "invalid type: floating point `10.5`, expected u32"},
      {"whole float limit", kSpeakers, R"({"limit":5.0})",
       "invalid type: floating point `5.0`, expected u32"},
      {"text limit", kSpeakers, R"({"limit":"5"})", R"(invalid type: string "5", expected u32)"},
      {"boolean limit", kSpeakers, R"({"limit":true})",
       "invalid type: boolean `true`, expected u32"},
      {"array for a text", kSearch, R"({"query":"x","from":[]})",
       "invalid type: sequence, expected a string"},
      {"object for a text", kSpeakers, R"({"name":{}})", "invalid type: map, expected a string"},
      {"false for a text", kResultId, R"({"opaque_result_id":false})",
       "invalid type: boolean `false`, expected a string"},
      {"timeline without both times names from", kTimeline, "{}", "missing field `from`"},
      {"timeline without to", kTimeline, R"({"from":"a"})", "missing field `to`"},
      {"null from is refused where it is required", kTimeline, R"({"from":null,"to":"b"})",
       "invalid type: null, expected a string"},
      {"result id missing", kResultId, R"({"id":"r"})", "missing field `opaque_result_id`"},
      {"member order decides: limit first", kSearch, R"({"limit":-1,"query":5})",
       "invalid value: integer `-1`, expected u32"},
      {"member order decides: query first", kSearch, R"({"query":5,"limit":-1})",
       "invalid type: integer `5`, expected a string"},
      {"a value problem beats a missing field", kTimeline, R"({"limit":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {"arguments that are no object", kSearch, R"("x")",
       R"(invalid type: string "x", expected struct SearchParams)"},
  };
  // The text after `ASSERT_FALSE` is evaluated only when the assertion fails, that is, when
  // `result` holds a value, so `result->dump()` is then valid.
  for (const Case& c : cases) {
    const auto result = c.decode(c.arguments);
    ASSERT_FALSE(result) << c.label << ": decoded " << result->dump();
    EXPECT_EQ(result.error(), c.expected) << c.label;
  }
}

// A key given twice is read at each place it stands, as any other member: the first problem in
// document order is reported whichever copy holds it, and two good values keep the later one.
TEST(ToolParams, AKeyGivenTwiceIsDecodedAtEachPlaceItStands) {
  struct RepeatCase {
    std::string_view label;
    std::string_view arguments;
    std::string_view expected;  // the query decoded, or the refusal's reason
    bool refused;
  };
  // The third row shows that a later good `limit` does not clear an earlier bad one. The last row
  // shows that, with two good values, the later one is kept.
  const RepeatCase cases[] = {
      {"wrong type first", R"({"query":5,"query":"marzipan"})",
       "invalid type: integer `5`, expected a string", true},
      {"wrong type last", R"({"query":"marzipan","query":5})",
       "invalid type: integer `5`, expected a string", true},
      {"a bad first copy behind a later member", R"({"limit":-1,"query":"x","limit":5})",
       "invalid value: integer `-1`, expected u32", true},
      {"a bad first copy comes before another member's problem",
       R"({"query":5,"limit":-1,"query":"x"})", "invalid type: integer `5`, expected a string",
       true},
      {"two good values keep the later", R"({"query":"cake","query":"marzipan"})", "marzipan",
       false},
  };
  // `decode_params` is called directly so that the decoded `query` can be read from the record.
  for (const RepeatCase& c : cases) {
    const auto result = decode_params<SearchParams>(c.arguments);
    if (c.refused) {
      ASSERT_FALSE(result) << c.label << ": decoded " << result->query;
      EXPECT_EQ(result.error(), c.expected) << c.label;
    } else {
      ASSERT_TRUE(result) << c.label << ": " << result.error();
      EXPECT_EQ(result->query, c.expected) << c.label;
    }
  }
}

// Records with required fields dump as `$schema`, `required`, `type`, `properties`.
// `SpeakersParams` has no required field and dumps as `$schema`, `properties`, `type`. Optional
// fields publish a type array that includes "null".
TEST(ToolParams, PublishedSchemasAreWordForWordInMemberOrder) {
  // `schema` is a reference, which relies on `tool_input_schema` returning an object that outlives
  // the table.
  struct SchemaCase {
    std::string_view record;
    const Json& schema;
    std::string_view expected;
  };
  const SchemaCase cases[] = {
      {"SearchParams", tool_input_schema<SearchParams>(),
       R"json({"$schema":"https://json-schema.org/draft/2020-12/schema","required":["query"],"type":"object","properties":{"query":{"description":"Full-text query over captured screen text and audio transcripts.","type":"string"},"from":{"description":"RFC3339 lower time bound, e.g. 2026-07-21T09:00:00Z.","type":["string","null"]},"to":{"description":"RFC3339 upper time bound.","type":["string","null"]},"limit":{"description":"Maximum number of results.","type":["integer","null"],"format":"uint32","minimum":0},"app":{"description":"Filter by application name, e.g. \"Linear\".","type":["string","null"]},"window_title":{"description":"Filter by window title.","type":["string","null"]},"url":{"description":"Case-insensitive substring of the page URL, matched against the sanitized\nhost/path form (query strings and fragments are never indexed).","type":["string","null"]},"url_regex":{"description":"Case-sensitive regular expression over the same sanitized host/path URL\n(prefix with `(?i)` for case-insensitive matching); mutually exclusive with url.","type":["string","null"]},"speaker":{"description":"Opaque speaker handle from the speakers tool, narrowing to audio that\nperson or voice was heard in and returning their words inline. Matches\nassigned voices AND recognition guesses. Cannot be combined with app,\nwindow_title, url, or url_regex.","type":["string","null"]},"cursor":{"description":"nextCursor from a previous search response, to fetch the next page of the\nsame query. Re-send the identical query and filters alongside it.","type":["string","null"]}}})json"},
      {"TimelineParams", tool_input_schema<TimelineParams>(),
       R"json({"$schema":"https://json-schema.org/draft/2020-12/schema","required":["from","to"],"type":"object","properties":{"from":{"description":"RFC3339 lower time bound, e.g. 2026-07-21T09:00:00Z.","type":"string"},"to":{"description":"RFC3339 upper time bound.","type":"string"},"limit":{"description":"Maximum number of intervals.","type":["integer","null"],"format":"uint32","minimum":0},"app":{"description":"Filter by application name, e.g. \"Linear\".","type":["string","null"]},"window_title":{"description":"Filter by window title.","type":["string","null"]},"url":{"description":"Case-insensitive substring of the page URL, matched against the sanitized\nhost/path form (query strings and fragments are never indexed).","type":["string","null"]},"url_regex":{"description":"Case-sensitive regular expression over the same sanitized host/path URL\n(prefix with `(?i)` for case-insensitive matching); mutually exclusive with url.","type":["string","null"]},"speaker":{"description":"Opaque speaker handle from the speakers tool, narrowing the window to\naudio that person or voice was heard in. Cannot be combined with app,\nwindow_title, url, or url_regex.","type":["string","null"]}}})json"},
      {"SpeakersParams", tool_input_schema<SpeakersParams>(),
       R"json({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"name":{"description":"Case-insensitive substring of a person's name; named people only. Use it\nto find someone who ranks below the limit.","type":["string","null"]},"limit":{"description":"Maximum number of speakers to return.","type":["integer","null"],"format":"uint32","minimum":0}},"type":"object"})json"},
      {"ResultIdParams", tool_input_schema<ResultIdParams>(),
       R"json({"$schema":"https://json-schema.org/draft/2020-12/schema","required":["opaque_result_id"],"type":"object","properties":{"opaque_result_id":{"description":"Opaque result id returned by a previous search.","type":"string"}}})json"},
  };
  // `dump()` of an `ordered_json` keeps insertion order, so this comparison checks key order as
  // well as content.
  for (const SchemaCase& c : cases) EXPECT_EQ(c.schema.dump(), c.expected) << c.record;
}

// Equal addresses for the same record, and different addresses for different records, show one
// stored schema per record type.
TEST(ToolParams, SchemaIsGeneratedOnceAndKeptForTheProcess) {
  EXPECT_EQ(&tool_input_schema<SearchParams>(), &tool_input_schema<SearchParams>());
  EXPECT_NE(&tool_input_schema<SearchParams>(), &tool_input_schema<TimelineParams>());
}

// Every property a schema publishes decodes into the record, and a value of its published type is
// accepted: the schema and the decoder come from one table.
template <class Record>
void expect_schema_fields_decode() {
  const Json& schema = tool_input_schema<Record>();
  Json arguments = Json::object();
  for (const auto& [name, property] : schema["properties"].items()) {
    // Every integer property in these schemas is optional, so its type is an array whose first
    // entry is "integer". Every other property gets a text.
    const bool integer = property["type"].is_array() && property["type"][0] == "integer";
    // Each published property gets a value, 7 or "v", so the decoded record has no nulls and
    // should dump back exactly to `arguments`.
    arguments[name] = integer ? Json(7) : Json("v");
  }
  const auto record = decoded<Record>(arguments.dump());
  ASSERT_TRUE(record) << record.error();
  // The dumps can match only if the schema's property order and the decoder's field order are the
  // same, as both come from one table.
  EXPECT_EQ(record->dump(), arguments.dump());
}

// Each record type is checked in turn, covering all four published schemas.
TEST(ToolParams, EveryPublishedPropertyDecodesIntoItsField) {
  expect_schema_fields_decode<SearchParams>();
  expect_schema_fields_decode<TimelineParams>();
  expect_schema_fields_decode<SpeakersParams>();
  expect_schema_fields_decode<ResultIdParams>();
}

}  // namespace
}  // namespace zarvo
