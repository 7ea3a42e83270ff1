// The White_Space property and the one trim: which characters it removes, and that ill-formed
// bytes are never white space and stop it.
#include "text/white_space.h"

#include <gtest/gtest.h>

namespace zarvo::text {
namespace {

// Checks is_white_space against code points expected inside and outside the property, then checks
// both trims on a table of UTF-8 texts, then checks trim_white_space_lossy. Every failure prints
// the code point or the case name.
TEST(WhiteSpace, IsExactlyTheUnicodeProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                            0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // The cast makes a failure print the code point as a number.
  for (const char32_t c : white) EXPECT_TRUE(is_white_space(c)) << static_cast<int>(c);
  // U+FFFD being outside the property is what lets the lossy test below keep the spaces next to a
  // replaced byte.
  const char32_t not_white[] = {0x00, 0x1C, 0x1F, 0x180E, 0x200B, 0xFEFF, 0xFFFD, U'a'};
  for (const char32_t c : not_white) EXPECT_FALSE(is_white_space(c)) << static_cast<int>(c);
}

TEST(TrimWhiteSpace, RemovesWhiteSpaceAtBothEndsAndStopsAtIllFormedBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
    std::string trailing_trimmed;
  };
  // Each case gives the result of the full trim and of the trailing-only trim. Where the two
  // match, the leading end was already stopped by a byte that is not white space.
  const Case cases[] = {
      {"nothing to trim", "a b", "a b", "a b"},
      {"ASCII white space", " \t\na b\r\v\f ", "a b", " \t\na b"},
      {"two- and three-byte white space",
       "\xE3\x80\x80\xC2\xA0"
       "a b\xC2\x85\xE2\x80\xA9",
       "a b",
       "\xE3\x80\x80\xC2\xA0"
       "a b"},
      {"only white space", " \xE2\x80\x83\xC2\xA0 ", "", ""},
      {"the empty text", "", "", ""},
      {"a zero-width space and a byte order mark are kept",
       "\xE2\x80\x8B"
       "a\xEF\xBB\xBF",
       "\xE2\x80\x8B"
       "a\xEF\xBB\xBF",
       "\xE2\x80\x8B"
       "a\xEF\xBB\xBF"},
      {"a stray continuation byte stops the trim", " \x80 a \x80 ", "\x80 a \x80", " \x80 a \x80"},
      {"a truncated white space is not white space", "\xE3\x80 a \xE3\x80", "\xE3\x80 a \xE3\x80",
       "\xE3\x80 a \xE3\x80"},
      {"an overlong space is not white space",
       "\xC0\xA0"
       "a\xC0\xA0",
       "\xC0\xA0"
       "a\xC0\xA0",
       "\xC0\xA0"
       "a\xC0\xA0"},
      {"white space after a stray byte at the end is removed", "a\x80\xE2\x80\x83", "a\x80",
       "a\x80"},
      {"continuation bytes before a last ASCII space", "\x80\x80\x80 ", "\x80\x80\x80",
       "\x80\x80\x80"},
  };
  // Both trims run on the same input, so each case checks both ends.
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.name;
    EXPECT_EQ(trim_trailing_white_space(c.text), c.trailing_trimmed) << c.name;
  }
}

TEST(TrimWhiteSpaceLossy, RepairsIllFormedBytesBeforeTrimming) {
  EXPECT_EQ(trim_white_space_lossy(" \xE2\x80\x83"
                                   "a\xC2\xA0"),
            "a");
  // The stray and truncated bytes each become U+FFFD, which is not white space. Only the outer
  // spaces go, and the inner spaces stay.
  EXPECT_EQ(trim_white_space_lossy(" \x80 a \xE3\x80 "), "\uFFFD a \uFFFD");
  EXPECT_EQ(trim_white_space_lossy("\xC0\xA0"), "\uFFFD\uFFFD");  // an overlong space stays
}

}  // namespace
}  // namespace zarvo::text
