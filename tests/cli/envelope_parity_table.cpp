// Prints a table of envelopes, each in JSON, YAML and TOON exactly as the printers write them, as
// one JSON array of {name, json, yaml, toon}. envelope_parity.mjs decodes the YAML and TOON texts
// with real readers and checks that each equals the JSON text's value.
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/envelope.h"

namespace zarvo {
namespace {

using Json = nlohmann::ordered_json;

// The name labels the row in the printed table and, if a printer fails, the error line written to
// standard error.
struct Entry {
  std::string name;
  Envelope envelope;
};

// Only command, client and data are set, so every entry built through this helper is a success
// envelope. Error entries set the error member instead.
Envelope success(std::string command, ClientEnvelope client, Json data) {
  return Envelope{.command = std::move(command), .client = std::move(client), .data = data};
}

// This client label contains a space, so each data entry also checks that the client block
// round-trips.
const ClientEnvelope kAgent{"Claude Code", "inferred"};

// Each entry is a "search" success envelope. Its data groups one class of content that YAML or
// TOON could misread if written unquoted or unescaped.
std::vector<Entry> data_entries() {
  std::vector<Entry> out;
  // Every entry uses kAgent unless it passes its own client. Only the last two entries do this, to
  // check how the client label is quoted.
  const auto add = [&](std::string name, Json data, ClientEnvelope client = kAgent) {
    out.push_back({std::move(name), success("search", std::move(client), std::move(data))});
  };

  // Empty containers appear at the top level and one level down. For parity, the readers must get
  // back [], {} and "", not null or a missing key.
  add("empty lists, objects and strings",
      {{"results", Json::array()},
       {"snippet", ""},
       {"context", Json::object()},
       {"nested", {{"list", Json::array()}, {"map", Json::object()}}}});

  // Each value is a string whose bare spelling a YAML reader may resolve as null, a boolean, a
  // number or another special value. Parity holds only if the printer quotes each one so it reads
  // back as the same string.
  add("strings that look like null, booleans or numbers", {{"null", "null"},
                                                           {"tilde", "~"},
                                                           {"true", "true"},
                                                           {"False", "False"},
                                                           {"yes", "yes"},
                                                           {"No", "No"},
                                                           {"on", "on"},
                                                           {"OFF", "OFF"},
                                                           {"y", "y"},
                                                           {"n", "N"},
                                                           {"int", "42"},
                                                           {"negative", "-17"},
                                                           {"plus", "+5"},
                                                           {"decimal", "3.14"},
                                                           {"exp", "1e5"},
                                                           {"leading0", "012"},
                                                           {"octal", "0o17"},
                                                           {"hex", "0x1F"},
                                                           {"binary", "0b101"},
                                                           {"under", "1_000"},
                                                           {"sexagesimal", "1:30"},
                                                           {"inf", ".inf"},
                                                           {"nan", ".NaN"},
                                                           {"dotted", "1.2.3"},
                                                           {"dot", "."},
                                                           {"merge", "<<"},
                                                           {"value", "="},
                                                           {"Infinity", "Infinity"}});

  // Date-like values could be read back as timestamps. Bracketed, braced or comma-separated text
  // could be read as a flow collection or split on TOON's comma delimiter.
  add("strings that look like dates or lists", {{"date", "2024-05-01"},
                                                {"short date", "2024-5-1"},
                                                {"timestamp", "2024-05-01T10:20:30.123+02:00"},
                                                {"spaced", "2024-05-01 10:20:30 -5"},
                                                {"list", "[1, 2]"},
                                                {"map", "{a: 1}"},
                                                {"csv", "a,b,c"}});

  // These characters have meaning in YAML or TOON syntax. Each one is placed at the start, inside
  // or at the end of a value, where a reader could take it as an indicator, comment, document
  // marker or delimiter instead of text.
  add("punctuation", {{"colon", "a:b"},
                      {"colon space", "key: value"},
                      {"trailing colon", "note:"},
                      {"comma", "one, two"},
                      {"quote", "say \"hi\""},
                      {"single", "it's"},
                      {"backslash", "C:\\dir"},
                      {"hyphen", "-x"},
                      {"item", "- item"},
                      {"dash", "-"},
                      {"hash", "#tag"},
                      {"comment", "a #b"},
                      {"padded", " padded "},
                      {"anchor", "&a"},
                      {"alias", "*a"},
                      {"tag", "!t"},
                      {"pipe", "|"},
                      {"fold", ">"},
                      {"percent", "%x"},
                      {"at", "@x"},
                      {"tick", "`x`"},
                      {"question", "?"},
                      {"doc start", "---"},
                      {"doc end", "..."},
                      {"brackets", "a[0]"},
                      {"braces", "a{b}"}});

  // Line breaks, tabs, control bytes and the multi-byte sequences named by their keys must come
  // back byte for byte. This checks that each printer escapes or quotes them instead of writing
  // them raw.
  add("line breaks and control characters", {{"two lines", "line one\nline two"},
                                             {"ends with newline", "text\n"},
                                             {"only newlines", "\n\n"},
                                             {"crlf", "a\r\nb"},
                                             {"tab", "a\tb"},
                                             {"bell", "\x07"},
                                             {"del", "a\x7F"},
                                             {"next line",
                                              "a\xC2\x85"
                                              "b"},
                                             {"line separator",
                                              "a\xE2\x80\xA8"
                                              "b"},
                                             {"paragraph separator",
                                              "a\xE2\x80\xA9"
                                              "b"},
                                             {"byte order mark",
                                              "\xEF\xBB\xBF"
                                              "x"}});

  // Multi-byte UTF-8 text, including a non-ASCII key, must pass through each printer unchanged.
  add("non-ASCII text", {{"latin", "Zürich"},
                         {"cjk", "日本語のテキスト"},
                         {"emoji", "emoji 😀 here"},
                         {"greek", "ελληνικά"},
                         {"rtl", "עברית ومرحبا"},
                         {"nbsp",
                          "\xC2\xA0"
                          "x"},
                         {"nonchar plain",
                          "a\xEF\xB7\x90"
                          "b"},
                         {"key ü", "value"}});

  // Edge numbers: 9007199254740991 is 2^53 − 1, the largest integer a double holds exactly, and
  // 4294967295 is 2^32 − 1. nlohmann's dump writes a non-finite double as null, so the YAML and
  // TOON texts must also read back as null to match.
  add("numbers, booleans and null", {{"zero", 0},
                                     {"int", 7},
                                     {"negative", -12},
                                     {"ms", 1714557600000},
                                     {"max safe", 9007199254740991},
                                     {"u32 max", 4294967295u},
                                     {"quarter", 0.25},
                                     {"third", 1.0 / 3},
                                     {"whole float", 2.0},
                                     {"tiny", 1e-9},
                                     {"huge", 1.5e300},
                                     {"not finite", std::numeric_limits<double>::infinity()},
                                     {"flag", true},
                                     {"off", false},
                                     {"nothing", nullptr}});

  // Keys that are empty, contain spaces or separators, or look like booleans, numbers, null or
  // dates must be quoted in key position. Otherwise they read back as a different key or break the
  // line.
  add("keys that need quotes", {{"", 1},
                                {"with space", 2},
                                {"yes", 3},
                                {"123", 4},
                                {"a:b", 5},
                                {"-dash", 6},
                                {"#hash", 7},
                                {"[x]", 8},
                                {"null", 9},
                                {"2024-05-01", 10},
                                {"a,b", 11},
                                {"line\nbreak", 12},
                                {"dotted.key", 13}});

  // The nested strings put commas, colons, quotes and a hash below the top level. The "deep" chain
  // checks indentation at five levels.
  add("nested objects", {{"context",
                          {{"appBundleId", "com.apple.Safari"},
                           {"appName", "Safari"},
                           {"windowTitle", "Re: budget, Q3 \"draft\""},
                           {"url", "https://example.test/a?q=1,2#x"}}},
                         {"deep", {{"a", {{"b", {{"c", {{"d", "e"}}}}}}}}}});

  // The three objects have the same keys, but the second lists them in another order. A TOON table
  // would have to place each row's values under the header's column order. The cells include a
  // comma, a leading dash, an empty string and null.
  add("list of objects with equal keys",
      {{"results",
        {{{"id", "r1"}, {"kind", "frame"}, {"snippet", "hello, world"}, {"score", 1}},
         {{"kind", "audio_system"}, {"id", "r2"}, {"snippet", "-dash"}, {"score", 2.5}},
         {{"id", "r3"}, {"kind", "frame"}, {"snippet", ""}, {"score", nullptr}}}},
       {"limit", 3}});

  // The keys are equal, but the context column holds objects with reordered keys, whose values
  // contain a colon and a comma.
  add("list of objects with a uniform nested column",
      {{"results",
        {{{"id", "r1"}, {"context", {{"appName", "Mail"}, {"url", "a:b"}}}},
         {{"id", "r2"}, {"context", {{"url", "c,d"}, {"appName", "Notes"}}}}}}});

  // The key sets differ from item to item. There is also an empty object, a null value, nested
  // turn lists with uneven keys, and an item whose first key holds a list.
  add("list of objects with unequal keys",
      {{"results",
        {{{"id", "r1"}, {"kind", "frame"}},
         {{"id", "r2"}, {"kind", "audio_microphone"}, {"spanStartMs", 10}, {"spanEndMs", 20}},
         Json::object(),
         {{"id", "r3"}, {"turns", {{{"speaker", "A"}, {"text", "hi"}}, {{"speaker", "B"}}}}},
         {{"id", "r4"}, {"context", nullptr}},
         {{"turns", {{{"speaker", "A"}, {"text", "first"}}}}, {"id", "r5"}}}}});

  // The lists mix scalars, objects and lists, including empty ones. The string list holds values
  // that would change type or split if written bare.
  add("mixed lists and lists of lists",
      {{"mixed", {1, "two", nullptr, true, {{"a", 1}}, {1, 2}, Json::array(), {{{"x", 1}}}}},
       {"pairs", {{1, 2}, {3, 4}, Json::array()}},
       {"strings", {"a", "b,c", "", " d", "-e", "yes", "1"}}});

  // The map's values are objects with the same keys in different orders, plus a map with a single
  // entry.
  add("objects of uniform objects",
      {{"speakerCoverage",
        {{"alice", {{"turns", 3}, {"share", 0.5}}}, {"bob", {{"share", 0.25}, {"turns", 1}}}}},
       {"single", {{"only", {{"x", 1}}}}}});

  // The first field of the first list item is itself a list of objects with equal keys. The
  // printer must nest that list under the item's dash and still place "status" correctly.
  add("object list item whose first field is a table",
      {{"groups",
        {{{"members", {{{"id", 1}, {"name", "Ada"}}, {{"id", 2}, {"name", "Bob"}}}},
          {"status", "ok"}},
         {{"status", "empty"}}}}});

  // These two client labels check quoting in the client block: "yes" reads as a boolean unless
  // quoted, and the second label starts like a list item holding a date key.
  add("client label that looks like a boolean", {{"opened", true}}, {"yes", "explicit"});
  add("client label that looks like a date and item", {{"opened", false}},
      {"- 2024-05-01: x", "env"});
  return out;
}

// Each error entry uses command "timeline" with the default CLI client. Its name is "error " plus
// the code's text, so every row name is distinct.
std::vector<Entry> error_entries() {
  std::vector<Entry> out;
  // The loop casts every integer from 0 through ScopeNotGranted's value, so it reaches all codes
  // only if they are numbered contiguously from zero with ScopeNotGranted last.
  for (int i = 0; i <= static_cast<int>(CliErrorCode::ScopeNotGranted); ++i) {
    const auto code = static_cast<CliErrorCode>(i);
    // Codes that have a fixed message use it. The others get a message with escaped quotes, a
    // comma, " - " and a newline, which checks message quoting in each format.
    const CliError error = cli_error_fixed_message(code)
                               ? CliError::with_fixed_message(code)
                               : CliError::of(code, "failed: \"x\", then - y\nsecond line");
    out.push_back(
        {"error " + std::string(error.code_text()), Envelope{.command = "timeline",
                                                             .client = {"zarvo CLI", "defaulted"},
                                                             .error = error_envelope(error)}});
  }
  return out;
}

}  // namespace
}  // namespace zarvo

// Writes the table to standard output and returns 0. The first printer failure writes the entry
// name, the format and the error message to standard error and returns 1, with no table printed.
int main() {
  using namespace zarvo;
  auto entries = data_entries();
  // Error rows come after all data rows, each in the order its builder produced it.
  for (auto& entry : error_entries()) entries.push_back(std::move(entry));
  nlohmann::ordered_json table = nlohmann::ordered_json::array();
  for (const auto& entry : entries) {
    nlohmann::ordered_json row = {{"name", entry.name}};
    // Each row gets its keys in the order name, json, yaml, toon, since the row is an
    // ordered_json.
    for (const auto& [key, format] :
         {std::pair{"json", OutputFormat::Json}, std::pair{"yaml", OutputFormat::Yaml},
          std::pair{"toon", OutputFormat::Toon}}) {
      // The result holds either the text or an error whose message is reported below.
      const auto text = envelope_text(entry.envelope, format);
      if (!text) {
        std::cerr << entry.name << " (" << key << "): " << text.error().message << "\n";
        return 1;
      }
      // The text is stored exactly as printed, trailing line breaks included, so the decoder
      // checks the real printer output.
      row[key] = *text;
    }
    table.push_back(std::move(row));
  }
  // The compact dump puts the whole table on one line, followed by a single newline.
  std::cout << table.dump() << "\n";
  return 0;
}
