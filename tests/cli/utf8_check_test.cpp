// The YAML and TOON writers' UTF-8 errors: which byte each names, for every ill-formed class.
#include "cli/utf8_check.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// When a lead byte is valid but its follower is not allowed after it, the error names that second
// byte. For example, "a\xE0\x80\xAF" reports index 2, 0x80, because 0xE0 may only be followed by
// 0xA0 to 0xBF. A sequence cut off by the end of the text reports its last byte instead of an
// index.
TEST(Utf8Check, NamesTheFirstOffendingByteOfEachIllFormedClass) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty when well-formed
  };
  const Case cases[] = {
      {"well-formed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
      {"a stray continuation byte", "ab\x80", "invalid UTF-8 byte at index 2: 0x80"},
      {"a byte that starts nothing", "a\xF5", "invalid UTF-8 byte at index 1: 0xF5"},
      {"an overlong lead", "\xC0\xAF", "invalid UTF-8 byte at index 0: 0xC0"},
      {"an overlong three-byte form names its second byte", "a\xE0\x80\xAF",
       "invalid UTF-8 byte at index 2: 0x80"},
      {"a surrogate names its second byte", "\xED\xA0\x80", "invalid UTF-8 byte at index 1: 0xA0"},
      {"past U+10FFFF names its second byte", "\xF4\x90\x80\x80",
       "invalid UTF-8 byte at index 1: 0x90"},
      {"cut short by another byte names that byte", "\xF0\x9F\x98X",
       "invalid UTF-8 byte at index 3: 0x58"},
      {"cut short by the end names the last byte", "ok\xE2\x82",
       "incomplete UTF-8 string; last byte: 0x82"},
  };
  // An empty expected error means utf8_error must return no value; value_or("") turns that into
  // the empty string for the comparison.
  for (const auto& c : cases) EXPECT_EQ(utf8_error(c.text).value_or(""), c.error) << c.name;
}

}  // namespace
}  // namespace zarvo
