// Every class of ill-formed UTF-8, read the same way by stepping, the validity check, the fault
// report, lossy decoding and lossy repair: one maximal subpart is one fault and one U+FFFD.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "text/utf8_decode.h"
#include "text/utf8_encode.h"
#include "text/utf8_step.h"
#include "text/utf8_validity.h"

namespace zarvo::text {
namespace {

// One row feeds every reader. chars is the lossy decoding, its length must equal
// count_scalar_values, and re-encoding it must equal the lossy repair of the bytes.
struct Case {
  const char* name;
  std::string bytes;
  std::u32string chars;  // as lossy decoding reads them
  std::string fault;     // the first fault's text, empty when well-formed
};

// A fault ended by another byte reads "invalid ... of n bytes", n being the maximal subpart's
// length; one cut off by the end of input reads "incomplete". For overlong, surrogate and
// beyond-limit forms only the lead byte is the subpart, so each continuation byte after it is its
// own U+FFFD: four bytes give four. The last row's ASCII run is 16 bytes, so its fault starts at
// index 16.
const Case kCases[] = {
    {"ascii", "frames", U"frames", ""},
    {"a NUL is a character", std::string("a\0b", 3), std::u32string(U"a\0b", 3), ""},
    {"two, three and four byte forms", "a\xC3\xA9z\xE2\x82\xAC\xF0\x9F\x98\x80",
     U"a\u00e9z\u20ac\U0001F600", ""},
    {"the last scalar values before each gap and limit",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80"
     "\xF4\x8F\xBF\xBF",
     U"\u0080\u07ff\u0800\ud7ff\ue000\uffff\U00010000\U0010FFFF", ""},
    {"a stray continuation byte", "\x80", U"\ufffd",
     "invalid utf-8 sequence of 1 bytes from index 0"},
    {"stray continuation bytes each count", "a\x80\xBF", U"a\ufffd\ufffd",
     "invalid utf-8 sequence of 1 bytes from index 1"},
    {"bytes F5..FF start nothing", "a\xF5\x80\x80\x80\xFF", U"a\ufffd\ufffd\ufffd\ufffd\ufffd",
     "invalid utf-8 sequence of 1 bytes from index 1"},
    {"FE and FF", "\xFE\xFF", U"\ufffd\ufffd", "invalid utf-8 sequence of 1 bytes from index 0"},
    {"truncated at the end", "\xC3", U"\ufffd", "incomplete utf-8 byte sequence from index 0"},
    {"a three-byte form truncated at the end", "ok\xE2\x82", U"ok\ufffd",
     "incomplete utf-8 byte sequence from index 2"},
    {"a four-byte form truncated at the end is one subpart", "\xF0\x9F\x98", U"\ufffd",
     "incomplete utf-8 byte sequence from index 0"},
    {"truncated by an ASCII byte", "\xE2\x82X", U"\ufffdX",
     "invalid utf-8 sequence of 2 bytes from index 0"},
    {"a four-byte form truncated by an ASCII byte", "\xF0\x9F\x98X", U"\ufffdX",
     "invalid utf-8 sequence of 3 bytes from index 0"},
    {"truncated by a lead byte, which starts the next character", "\xE2\xC3\xA9", U"\ufffd\u00e9",
     "invalid utf-8 sequence of 1 bytes from index 0"},
    {"overlong two-byte forms C0 and C1", "\xC0\xAF\xC1\xBF", U"\ufffd\ufffd\ufffd\ufffd",
     "invalid utf-8 sequence of 1 bytes from index 0"},
    {"an overlong three-byte form", "\xE0\x80\xAF", U"\ufffd\ufffd\ufffd",
     "invalid utf-8 sequence of 1 bytes from index 0"},
    {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", U"\ufffd\ufffd\ufffd\ufffd",
     "invalid utf-8 sequence of 1 bytes from index 0"},
    {"encoded surrogates", "\xED\xA0\x80\xED\xBF\xBF", std::u32string(6, U'\ufffd'),
     "invalid utf-8 sequence of 1 bytes from index 0"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd",
     "invalid utf-8 sequence of 1 bytes from index 0"},
    {"a fault after a long ASCII run keeps its offset", "abcdefghijklmnop\xE2\x82X",
     U"abcdefghijklmnop\ufffdX", "invalid utf-8 sequence of 2 bytes from index 16"},
};

// Parameterized over kCases, so both tests below run on every row.
class Utf8 : public ::testing::TestWithParam<Case> {};

// Five readers must agree on one row: lossy decoding, scalar count, lossy repair, the validity
// check and the first fault's text.
TEST_P(Utf8, EachMaximalIllFormedSubpartIsOneFaultAndOneReplacementCharacter) {
  const Case& c = GetParam();
  EXPECT_EQ(decode_utf8_lossy(c.bytes), c.chars);
  EXPECT_EQ(count_scalar_values(c.bytes), c.chars.size());
  EXPECT_EQ(to_utf8_lossy(c.bytes), encode_utf8(c.chars));
  EXPECT_EQ(is_valid_utf8(c.bytes), c.fault.empty());
  const auto fault = find_utf8_fault(c.bytes);
  // No fault compares as the empty text, which is what well-formed rows hold.
  EXPECT_EQ(fault ? fault->to_string() : "", c.fault);
}

// Each step yields one scalar, either decoded or U+FFFD, and advances by its subpart's length.
// utf8_sequence_length reports that length only for a valid step and 0 otherwise.
TEST_P(Utf8, SteppingVisitsTheSameCharactersAsDecoding) {
  const Case& c = GetParam();
  std::u32string stepped;
  for (std::size_t at = 0; at < c.bytes.size();) {
    const Utf8Step step = utf8_step(c.bytes, at);
    stepped.push_back(step.scalar);
    EXPECT_EQ(utf8_sequence_length(c.bytes, at), step.valid ? step.length : 0);
    at += step.length;
  }
  EXPECT_EQ(stepped, c.chars);
}

// Each label becomes the instance name, with every character that is not a letter or digit turned
// into '_'. googletest takes only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(IllFormedClasses, Utf8, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

// truncated is set only when the bytes read so far are a well-formed prefix and the input ends.
// Starting at offset 1 the byte is a continuation, so nothing is cut short.
TEST(Utf8Step, TruncatedOnlyWhenTheInputEndsInsideAWellFormedPrefix) {
  EXPECT_TRUE(utf8_step("\xF0\x9F", 0).truncated);
  EXPECT_FALSE(utf8_step("\xF0\x9F", 1).truncated);  // a stray continuation byte at the end
  EXPECT_FALSE(utf8_step("\xFF", 0).truncated);      // a byte that starts nothing
  EXPECT_FALSE(utf8_step("\xE0\x80", 0).truncated);  // overlong, not cut short
}

// When a later byte rejects the subpart, offending_byte points at that byte. In "a\xE0\x80\xAF"
// the fault starts at 1, but the byte at 2 cannot follow, so 2. In "\xF0\x9F\x98X" it is 3, the X,
// and in "ok\xE2\x82" it is 4, the end of input. A byte that starts nothing is its own offender.
TEST(Utf8Fault, TheOffendingByteIsTheFaultsOwnByteOnlyWhenItStartsNoSequence) {
  struct Case {
    std::string text;
    std::size_t offending_byte;
  };
  const Case cases[] = {{"ab\x80", 2},        {"a\xF5", 1},         {"\xC0\xAF", 0},
                        {"a\xE0\x80\xAF", 2}, {"\xF0\x9F\x98X", 3}, {"ok\xE2\x82", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const auto fault = find_utf8_fault(c.text);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->offending_byte, c.offending_byte);
  }
}

// Well-formed text must come back byte for byte, with no re-encoding.
TEST(Utf8Lossy, WellFormedTextIsReturnedUnchanged) {
  const std::string text = "plain ascii then \xE6\x97\xA5\xE6\x9C\xAC and more ascii";
  EXPECT_EQ(to_utf8_lossy(text), text);
}

}  // namespace
}  // namespace zarvo::text
