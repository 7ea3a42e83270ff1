// UTF-8 decoding with one replacement per ill-formed sequence, and the Unicode properties used.
#include "app_infra/search/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvo::search {
namespace {

TEST(UnicodeText, EachMaximalIllFormedSequenceReadsAsOneReplacementCharacter) {
  struct Case {
    std::string bytes;
    std::u32string chars;
  };
  const Case cases[] = {
      {"a\xc3\xa9z", U"a\u00e9z"},
      {"\xf0\x9f\x98\x80", U"\U0001F600"},
      {"\x80", U"\ufffd"},                      // stray continuation byte
      {"\xc3", U"\ufffd"},                      // truncated at the end
      {"\xe2\x82x", U"\ufffdx"},                // truncated, then a character
      {"\xc0\xaf", U"\ufffd\ufffd"},            // overlong: neither byte can start a character
      {"\xe0\x80\xaf", U"\ufffd\ufffd\ufffd"},  // overlong three-byte form
      {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},  // a surrogate
      {"\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
      {"\xf0\x9f\x98", U"\ufffd"},                        // one truncated four-byte sequence
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.chars);
    EXPECT_EQ(count_scalar_values(c.bytes), c.chars.size());
  }
}

TEST(UnicodeText, LowercasingIsFullAndIndependentOfTheLocale) {
  EXPECT_EQ(to_lower_full("SAFARI"), "safari");
  EXPECT_EQ(to_lower_full("\u0130"), "i\u0307");  // one character becomes two
  EXPECT_EQ(to_lower_full("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");  // final sigma
  EXPECT_EQ(to_lower_full("a\xffZ"), "a\ufffdz");
}

TEST(UnicodeText, WhiteSpaceIsExactlyTheUnicodeProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                            0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : white) EXPECT_TRUE(is_white_space(c)) << static_cast<int>(c);
  const char32_t not_white[] = {0x00, 0x1C, 0x180E, 0x200B, 0xFEFF, U'a'};
  for (const char32_t c : not_white) EXPECT_FALSE(is_white_space(c)) << static_cast<int>(c);
  EXPECT_EQ(trim_white_space("\u3000 a b\u00a0\n"), "a b");
}

}  // namespace
}  // namespace zarvo::search
