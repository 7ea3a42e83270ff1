// The CLI Access records on the wire: the request's exact line, its `createdAt` and request ids,
// and which response lines are usable.
#include "cli/authorization_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>

namespace zarvo {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

// The expected text shows the keys in a fixed order (schemaVersion, requestId, client, command,
// scope, createdAt), no whitespace between tokens, quotes and backslashes escaped, and non-ASCII
// bytes that are valid UTF-8 copied through unescaped.
TEST(AuthorizationRecords, RequestIsOneCompactLineWithKeysInWireOrderAndTextsEscaped) {
  AuthorizationRequest request;
  request.request_id = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  // The label mixes embedded quotes, raw non-ASCII bytes and a trailing backslash, so a single
  // comparison covers both escaping and pass-through.
  request.client = {"Agent \"Q\" \xC3\xA9\\", "explicit"};
  request.command = "access request";
  // The first element becomes `scope.minimum` and the second `scope.preferred` in the output.
  request.scope = {"lastDay", "allRetained"};
  request.created_at = "2026-01-02T03:04:05.5Z";
  const auto line = authorization_request_json(request);
  ASSERT_TRUE(line);
  // The expected line is built by concatenating raw string pieces, so the label's non-ASCII bytes
  // can sit between them literally.
  EXPECT_EQ(*line, R"({"schemaVersion":1,"requestId":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9",)"
                   R"("client":{"label":"Agent \"Q\" )"
                   "\xC3\xA9"
                   R"(\\","source":"explicit"},"command":"access request",)"
                   R"("scope":{"minimum":"lastDay","preferred":"allRetained"},)"
                   R"("createdAt":"2026-01-02T03:04:05.5Z"})");
}

TEST(AuthorizationRecords, ARequestThatIsNotUtf8IsASerializationErrorNotAThrow) {
  AuthorizationRequest request;
  // A lone 0xFF byte can never occur in UTF-8, so the label cannot be serialized and the error
  // must come back in the result rather than as an exception.
  request.client = {"bad \xFF label", "explicit"};
  const auto line = authorization_request_json(request);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().code, CliErrorCode::OutputSerializationFailed);
  // Exit status 21 matches the output_serialization_failed row of the code table in
  // cli_error_test.
  EXPECT_EQ(line.error().exit_status, 21);
  EXPECT_THAT(line.error().message, ::testing::HasSubstr("UTF-8"));
}

TEST(AuthorizationRecords, CreatedAtWritesTheFractionOnlyWhenNotZeroWithoutTrailingZeros) {
  struct Case {
    nanoseconds since_epoch;
    std::string text;
  };
  // Each row pairs a signed offset from the epoch with its text. The fraction is the nine-digit
  // nanosecond count with trailing zeros removed, so 100 ns gives `000000100`, which becomes
  // `.0000001`. A zero fraction is left out entirely.
  const Case cases[] = {
      {nanoseconds(0), "1970-01-01T00:00:00Z"},
      {nanoseconds(1'767'323'045'000'000'000), "2026-01-02T03:04:05Z"},
      {nanoseconds(1'767'323'045'500'000'000), "2026-01-02T03:04:05.5Z"},
      {nanoseconds(1'767'323'045'123'456'789), "2026-01-02T03:04:05.123456789Z"},
      {nanoseconds(1'767'323'045'000'000'100), "2026-01-02T03:04:05.0000001Z"},
      {nanoseconds(-1), "1969-12-31T23:59:59.999999999Z"},
      {nanoseconds(951'782'400'000'000'000), "2000-02-29T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(authorization_created_at(system_clock::time_point(c.since_epoch)), c.text)
        << c.since_epoch.count();
  }
}

TEST(AuthorizationRecords, RequestIdsAreLowercaseUuidVersion4WithTheVariantBitsSet) {
  std::array<std::uint8_t, 16> zeros{};
  std::array<std::uint8_t, 16> ones{};
  ones.fill(0xFF);
  // All-zero bytes still show the version nibble 4 and the variant nibble 8, so those bits are
  // forced rather than taken from the input.
  EXPECT_EQ(uuid_v4_text(zeros), "00000000-0000-4000-8000-000000000000");
  // For all-0xFF bytes, byte 6 becomes (0xFF & 0x0F) | 0x40 = 0x4F and byte 8 becomes (0xFF &
  // 0x3F) | 0x80 = 0xBF, which gives `4fff` and `bfff`.
  EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  // Lowercase hex only, version 4 in the third group, and a fourth group that starts with 8, 9, a
  // or b.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = new_authorization_request_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // All 64 fresh ids went into a set, so a size of 64 means none of them repeated.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(AuthorizationRecords, ResponseLinesAreUsableOnlyWithEveryRequiredKeyOnceAndOfItsType) {
  // A complete grant object: every grant field present, with `created` as a boolean.
  const std::string grant = R"({"id":"g1","clientLabel":"A","scope":"lastDay","created":true})";
  struct Case {
    std::string line;
    bool usable;
    std::optional<std::string> reason = std::nullopt;
    bool has_grant = false;
  };
  const Case cases[] = {
      {R"({"schemaVersion":1,"requestId":"r","decision":"denied"})", true},
      {R"({"decision":"denied","requestId":"r","schemaVersion":7,"extra":{"a":[1]}})", true},
      {R"({"schemaVersion":1,"requestId":"r","decision":"denied","reason":null,"grant":null})",
       true},
      {R"({"schemaVersion":1,"requestId":"r","decision":"x","reason":"busy"})", true, "busy"},
      {R"({"schemaVersion":1,"requestId":"r","decision":"approved","grant":)" + grant + "}", true,
       std::nullopt, true},
      {R"({"schemaVersion":1,"requestId":"r","decision":"approved","grant":{"id":"g1",)"
       R"("clientLabel":"A","scope":"lastDay","created":true,"note":"x"}})",
       true, std::nullopt, true},
      // A duplicated key, a missing key, a wrong type, an empty line, trailing text.
      {R"({"schemaVersion":1,"requestId":"r","decision":"denied","decision":"approved"})", false},
      {R"({"schemaVersion":1,"requestId":"r","requestId":"r","decision":"denied"})", false},
      {R"({"schemaVersion":1,"decision":"denied"})", false},
      {R"({"requestId":"r","decision":"denied"})", false},
      {R"({"schemaVersion":"1","requestId":"r","decision":"denied"})", false},
      {R"({"schemaVersion":-1,"requestId":"r","decision":"denied"})", false},
      {R"({"schemaVersion":4294967296,"requestId":"r","decision":"denied"})", false},
      {R"({"schemaVersion":1,"requestId":7,"decision":"denied"})", false},
      {R"({"schemaVersion":1,"requestId":"r","decision":"denied","reason":5})", false},
      {R"({"schemaVersion":1,"requestId":"r","decision":"approved","grant":{"id":"g1",)"
       R"("clientLabel":"A","scope":"lastDay"}})",
       false},
      {R"({"schemaVersion":1,"requestId":"r","decision":"approved","grant":{"id":"g1",)"
       R"("clientLabel":"A","scope":"lastDay","created":"yes"}})",
       false},
      {R"({"schemaVersion":1,"requestId":"r","decision":"approved","grant":"g1"})", false},
      {"", false},
      {R"({"schemaVersion":1,"requestId":"r","decision":"denied"} x)", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    const auto response = parse_authorization_response(c.line);
    EXPECT_EQ(response.has_value(), c.usable) << c.line;
    // Field checks run only for lines that parsed and were expected to. If a line parsed when it
    // should not have, the EXPECT above has already failed.
    if (!response || !c.usable) continue;
    EXPECT_EQ(response->reason, c.reason) << c.line;
    EXPECT_EQ(response->grant.has_value(), c.has_grant) << c.line;
    if (c.has_grant) {
      EXPECT_EQ(*response->grant, (AuthorizationGrant{"g1", "A", "lastDay", true}));
    }
  }
}

}  // namespace
}  // namespace zarvo
