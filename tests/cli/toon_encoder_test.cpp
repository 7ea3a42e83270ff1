// The TOON writer beyond the format's conformance cases: number forms at the edges of the
// canonical range and of the integer types, and text that is not UTF-8.
#include "cli/toon_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "cli/toon_scalars.h"

namespace zarvo {
namespace {

using Json = nlohmann::ordered_json;

// The cases mark both edges of the plain-decimal range: 1e-6 still prints as "0.000001" while
// 9.99e-7 and 1e-7 switch to exponents, and 123456789012345680000 stays decimal while 1e21 becomes
// "1e+21". -0.0 prints as "0", infinity and NaN print as "null", and the 64-bit integer extremes
// keep every digit.
TEST(ToonNumbers, UseCanonicalDecimalsInsideTheRangeAndShortestExponentsOutside) {
  struct Case {
    Json value;
    const char* expected;
  };
  const Case cases[] = {
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "0"},
      {2.0, "2"},
      {-1.5e-6, "-0.0000015"},
      {1e-6, "0.000001"},
      {9.99e-7, "9.99e-7"},
      {1e-7, "1e-7"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-2.5e300, "-2.5e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(toon_primitive(c.value), c.expected);
  }
}

TEST(ToonStrings, KeepCharactersOutsideTheQuotingRulesBareAndEscapeControls) {
  EXPECT_EQ(toon_string("del\x7F and \xE2\x80\xA8 separator"),
            "del\x7F and \xE2\x80\xA8 separator");
  EXPECT_EQ(toon_string("bell\x07"), "\"bell\\u0007\"");
  EXPECT_EQ(toon_string("Infinity"), "Infinity");
  EXPECT_EQ(toon_string("1e5"), "\"1e5\"");
  EXPECT_EQ(toon_key("2key"), "\"2key\"");
  EXPECT_EQ(toon_key("a.b_c"), "a.b_c");
}

TEST(ToonEncoder, TextThatIsNotUtf8FailsAsASerializationErrorInsteadOfThrowing) {
  // Each value puts the bad bytes in a different place (a string value, an object key and an array
  // element), and each must come back as an error value.
  for (const Json& value : {Json{{"k", "caf\xE9"}}, Json{{"\xFF", 1}}, Json::array({"\xC3"})}) {
    const auto out = encode_toon(value);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().code, CliErrorCode::OutputSerializationFailed);
    EXPECT_NE(out.error().message.find("UTF-8"), std::string::npos) << out.error().message;
  }
}

}  // namespace
}  // namespace zarvo
