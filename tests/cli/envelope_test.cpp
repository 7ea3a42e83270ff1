// The envelope printers: exact text of success and error envelopes in the three formats with
// their endings, every error code in every format, and a writer failure that prints nothing.
#include "cli/envelope.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <sstream>
#include <string>
#include <vector>

namespace zarvo {
namespace {

using Json = nlohmann::ordered_json;

// The label "Claude Code" with source Inferred prints as label "Claude Code" and source "inferred"
// in the client block.
const BrokerClientIdentity kClient{"Claude Code", "claude code",
                                   BrokerClientIdentitySource::Inferred};

// Both results have the same three keys. TOON therefore writes them as one table with the header
// results[2]{id,kind,startedAt}, and YAML and TOON quote the timestamps.
Json search_data() {
  return Json{{"results",
               {{{"id", "r1"}, {"kind", "frame"}, {"startedAt", "2024-05-01T10:00:00Z"}},
                {{"id", "r2"}, {"kind", "audio_system"}, {"startedAt", "2024-05-01T10:05:00Z"}}}},
              {"limit", 20},
              {"scopeClamped", false}};
}

// Keeps both the text written and the result, so a test can check that a failure leaves the stream
// empty.
struct Printed {
  std::string out;
  CliResult<void> result;
};

// Prints a "search" success envelope into a string stream, so the exact bytes can be compared.
Printed print_success(OutputFormat format, Json data) {
  std::ostringstream out;
  auto result = print_envelope("search", kClient, format, std::move(data), out);
  return {out.str(), result};
}

TEST(ClientEnvelope, CarriesTheDisplayLabelAndTheStoredNameOfEachSource) {
  struct Case {
    BrokerClientIdentitySource source;
    const char* name;
  };
  const Case cases[] = {{BrokerClientIdentitySource::Explicit, "explicit"},
                        {BrokerClientIdentitySource::Env, "env"},
                        {BrokerClientIdentitySource::Inferred, "inferred"},
                        {BrokerClientIdentitySource::Defaulted, "defaulted"}};
  for (const auto& c : cases) {
    // The two spaces on each side are trimmed, giving "My_Agent", and the case and underscore are
    // kept. The source prints as its stored lowercase name.
    const auto identity = BrokerClientIdentity::create("  My_Agent  ", c.source);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(client_envelope(*identity), (ClientEnvelope{"My_Agent", c.name}));
  }
  EXPECT_EQ(client_envelope(BrokerClientIdentity::default_cli()),
            (ClientEnvelope{"zarvo CLI", "defaulted"}));
}

TEST(EnvelopePrinters, SuccessEnvelopeIsExactInEachFormatWithItsEnding) {
  struct Case {
    OutputFormat format;
    std::string expected;
  };
  // All three formats put schemaVersion, command, client and data in that order. JSON ends with
  // one newline after the closing brace, YAML adds an empty line after its last line, and TOON
  // ends with a single newline.
  const Case cases[] = {
      {OutputFormat::Json,
       "{\n"
       "  \"schemaVersion\": 1,\n"
       "  \"command\": \"search\",\n"
       "  \"client\": {\n"
       "    \"label\": \"Claude Code\",\n"
       "    \"source\": \"inferred\"\n"
       "  },\n"
       "  \"data\": {\n"
       "    \"results\": [\n"
       "      {\n"
       "        \"id\": \"r1\",\n"
       "        \"kind\": \"frame\",\n"
       "        \"startedAt\": \"2024-05-01T10:00:00Z\"\n"
       "      },\n"
       "      {\n"
       "        \"id\": \"r2\",\n"
       "        \"kind\": \"audio_system\",\n"
       "        \"startedAt\": \"2024-05-01T10:05:00Z\"\n"
       "      }\n"
       "    ],\n"
       "    \"limit\": 20,\n"
       "    \"scopeClamped\": false\n"
       "  }\n"
       "}\n"},
      {OutputFormat::Yaml,
       "schemaVersion: 1\n"
       "command: search\n"
       "client:\n"
       "  label: Claude Code\n"
       "  source: inferred\n"
       "data:\n"
       "  results:\n"
       "    - id: r1\n"
       "      kind: frame\n"
       "      startedAt: \"2024-05-01T10:00:00Z\"\n"
       "    - id: r2\n"
       "      kind: audio_system\n"
       "      startedAt: \"2024-05-01T10:05:00Z\"\n"
       "  limit: 20\n"
       "  scopeClamped: false\n"
       "\n"},
      {OutputFormat::Toon,
       "schemaVersion: 1\n"
       "command: search\n"
       "client:\n"
       "  label: Claude Code\n"
       "  source: inferred\n"
       "data:\n"
       "  results[2]{id,kind,startedAt}:\n"
       "    r1,frame,\"2024-05-01T10:00:00Z\"\n"
       "    r2,audio_system,\"2024-05-01T10:05:00Z\"\n"
       "  limit: 20\n"
       "  scopeClamped: false\n"},
  };
  for (const auto& c : cases) {
    // The format's integer value identifies the failing case in the test output.
    SCOPED_TRACE(static_cast<int>(c.format));
    const Printed printed = print_success(c.format, search_data());
    EXPECT_TRUE(printed.result.has_value());
    EXPECT_EQ(printed.out, c.expected);
  }
}

TEST(EnvelopePrinters, ErrorEnvelopeIsExactInEachFormatAndHandsTheErrorBack) {
  struct Case {
    OutputFormat format;
    std::string expected;
  };
  const std::string message = "result is unavailable or outside the grant scope";
  const Case cases[] = {
      {OutputFormat::Json,
       "{\n"
       "  \"schemaVersion\": 1,\n"
       "  \"command\": \"show-text\",\n"
       "  \"client\": {\n"
       "    \"label\": \"zarvo CLI\",\n"
       "    \"source\": \"defaulted\"\n"
       "  },\n"
       "  \"error\": {\n"
       "    \"code\": \"outside_grant_scope\",\n"
       "    \"message\": \"result is unavailable or outside the grant scope\",\n"
       "    \"retryable\": false\n"
       "  }\n"
       "}\n"},
      {OutputFormat::Yaml,
       "schemaVersion: 1\n"
       "command: show-text\n"
       "client:\n"
       "  label: zarvo CLI\n"
       "  source: defaulted\n"
       "error:\n"
       "  code: outside_grant_scope\n"
       "  message: result is unavailable or outside the grant scope\n"
       "  retryable: false\n"
       "\n"},
      {OutputFormat::Toon,
       "schemaVersion: 1\n"
       "command: show-text\n"
       "client:\n"
       "  label: zarvo CLI\n"
       "  source: defaulted\n"
       "error:\n"
       "  code: outside_grant_scope\n"
       "  message: result is unavailable or outside the grant scope\n"
       "  retryable: false\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    std::ostringstream out;
    // According to the expected text, broker_error gives code outside_grant_scope, retryable false
    // and the message verbatim. When writing succeeds, the printer returns the very error it was
    // given.
    const CliError given = broker_error(message);
    const CliError back = print_structured_error("show-text", BrokerClientIdentity::default_cli(),
                                                 c.format, given, out);
    EXPECT_EQ(back, given);
    EXPECT_EQ(out.str(), c.expected);
  }
}

// The fifteen codes are listed by name, so each per-format test below covers them all without
// relying on how they are numbered.
const CliErrorCode kAllCodes[] = {
    CliErrorCode::Usage,
    CliErrorCode::AuthorizationRequired,
    CliErrorCode::AuthorizationDenied,
    CliErrorCode::AuthorizationTimeout,
    CliErrorCode::AppUnavailable,
    CliErrorCode::OutsideGrantScope,
    CliErrorCode::AuthorizationWindowClosed,
    CliErrorCode::AccessBlocked,
    CliErrorCode::AuthorizationBusy,
    CliErrorCode::OnboardingRequired,
    CliErrorCode::AuthorizationInvalidRequest,
    CliErrorCode::AuthorizationUnsupportedVersion,
    CliErrorCode::BrokerOperationFailed,
    CliErrorCode::OutputSerializationFailed,
    CliErrorCode::ScopeNotGranted,
};

// This chooses messages the same way the parity table does, with a comma and escaped quotes in the
// free-text message.
CliError error_of(CliErrorCode code) {
  return cli_error_fixed_message(code) ? CliError::with_fixed_message(code)
                                       : CliError::of(code, "failure: details, \"quoted\"");
}

std::string print_error(CliErrorCode code, OutputFormat format) {
  std::ostringstream out;
  // The returned error is discarded here, since these tests check only the text.
  print_structured_error("timeline", kClient, format, error_of(code), out);
  return out.str();
}

TEST(EnvelopePrinters, EveryErrorCodeInJsonHasTheFourKeysInOrderAndABooleanRetryable) {
  for (const CliErrorCode code : kAllCodes) {
    SCOPED_TRACE(cli_error_code_text(code));
    const std::string text = print_error(code, OutputFormat::Json);
    // The JSON must end with exactly one line break.
    ASSERT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n")) << text;
    const Json parsed = Json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "command", "client", "error"}));
    EXPECT_EQ(parsed["schemaVersion"], 1);
    EXPECT_EQ(parsed["command"], "timeline");
    EXPECT_EQ(parsed["error"], (Json{{"code", cli_error_code_text(code)},
                                     {"message", error_of(code).message},
                                     {"retryable", cli_error_retryable(code)}}));
    // "null" must not appear anywhere in the output, so no unset optional member is written as
    // null.
    EXPECT_EQ(text.find("null"), std::string::npos);
  }
}

TEST(EnvelopePrinters, EveryErrorCodeInYamlReadsBackWithItsValuesAndEndsWithAnEmptyLine) {
  for (const CliErrorCode code : kAllCodes) {
    SCOPED_TRACE(cli_error_code_text(code));
    const std::string text = print_error(code, OutputFormat::Yaml);
    // The YAML must end with exactly one empty line, not two.
    ASSERT_TRUE(text.ends_with("\n\n") && !text.ends_with("\n\n\n")) << text;
    const YAML::Node parsed = YAML::Load(text);
    std::vector<std::string> keys;
    for (const auto& entry : parsed) keys.push_back(entry.first.as<std::string>());
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "command", "client", "error"}));
    EXPECT_EQ(parsed["error"]["code"].as<std::string>(), cli_error_code_text(code));
    EXPECT_EQ(parsed["error"]["message"].as<std::string>(), error_of(code).message);
    EXPECT_EQ(parsed["error"]["retryable"].as<bool>(), cli_error_retryable(code));
    // yaml-cpp tags a plain, unquoted scalar "?" and a quoted one "!". A tag of "?" therefore
    // shows that retryable was written as a bare boolean, not as the string "false".
    EXPECT_EQ(parsed["error"]["retryable"].Tag(), "?") << "retryable must be a plain boolean";
  }
}

TEST(EnvelopePrinters, EveryErrorCodeInToonHasTheErrorFieldsAndEndsWithOneLineBreak) {
  for (const CliErrorCode code : kAllCodes) {
    SCOPED_TRACE(cli_error_code_text(code));
    const std::string text = print_error(code, OutputFormat::Toon);
    ASSERT_TRUE(text.ends_with("\n") && !text.ends_with("\n\n")) << text;
    // In TOON, the code must follow "error:" directly, and the message key must come next. The
    // message value itself isn't matched because its quoting may vary.
    const std::string error_block =
        std::string("error:\n  code: ") + std::string(cli_error_code_text(code)) + "\n  message: ";
    EXPECT_NE(text.find(error_block), std::string::npos) << text;
    // retryable must be the last line, written as a bare true or false.
    EXPECT_TRUE(text.ends_with(cli_error_retryable(code) ? "\n  retryable: true\n"
                                                         : "\n  retryable: false\n"))
        << text;
    // An error envelope carries no data key.
    EXPECT_EQ(text.find("\ndata"), std::string::npos);
  }
}

const OutputFormat kFormats[] = {OutputFormat::Json, OutputFormat::Yaml, OutputFormat::Toon};

TEST(EnvelopePrinters, SuccessEnvelopeNeverCarriesAnErrorKeyOrNull) {
  for (const OutputFormat format : kFormats) {
    SCOPED_TRACE(static_cast<int>(format));
    // The data holds only a string and a boolean, so neither "error" nor "null" can come from the
    // data. Their absence means the envelope itself added neither key.
    const Printed printed = print_success(format, Json{{"id", "r1"}, {"opened", true}});
    ASSERT_TRUE(printed.result.has_value());
    EXPECT_EQ(printed.out.find("error"), std::string::npos) << printed.out;
    EXPECT_EQ(printed.out.find("null"), std::string::npos) << printed.out;
  }
}

TEST(EnvelopePrinters, DataThatCannotBeWrittenPrintsNothingAndFailsWithSerializationError) {
  for (const OutputFormat format : kFormats) {
    SCOPED_TRACE(static_cast<int>(format));
    // The string holds a byte the printers reject. In every format the stream stays empty, so
    // nothing is written before the failure is found.
    const Printed printed = print_success(format, Json{{"text", "caf\xE9"}});
    EXPECT_EQ(printed.out, "");
    ASSERT_FALSE(printed.result.has_value());
    EXPECT_EQ(printed.result.error().code, CliErrorCode::OutputSerializationFailed);
    // The test pins exit status 21 and retryable false for a serialization failure. The message
    // must mention UTF-8.
    EXPECT_EQ(printed.result.error().exit_status, 21);
    EXPECT_FALSE(printed.result.error().retryable);
    EXPECT_NE(printed.result.error().message.find("UTF-8"), std::string::npos);
  }
}

TEST(EnvelopePrinters, ErrorEnvelopeThatCannotBeWrittenReplacesTheGivenErrorAndPrintsNothing) {
  for (const OutputFormat format : kFormats) {
    SCOPED_TRACE(static_cast<int>(format));
    std::ostringstream out;
    const CliError back = print_structured_error("search", kClient, format,
                                                 broker_error("bad byte \xFF in message"), out);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(back.code, CliErrorCode::OutputSerializationFailed);
    EXPECT_EQ(back.exit_status, 21);
    EXPECT_EQ(back.message.find("bad byte"), std::string::npos) << "the given error is discarded";
  }
}

}  // namespace
}  // namespace zarvo
