// Finding ill-formed UTF-8 and replacing it: one U+FFFD per maximal ill-formed subpart.
#include "capture_metadata/utf8_text.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// The fault report describes only the first ill-formed spot, while the lossy copy replaces every
// maximal ill-formed subpart; a valid prefix such as E2 82 becomes one replacement, but C0, or ED
// followed by A0, or F4 followed by 90, cannot begin any well-formed sequence, so each byte there
// is a subpart of its own.
TEST(Utf8Text, IllFormedBytesAreReportedAndReplacedByMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* name;
    std::string input;
    std::string lossy;
    std::string fault;  // empty when well-formed
  };
  const Case cases[] = {
      {"ascii", "frames", "frames", ""},
      {"two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
      {"a stray byte",
       "a\xFF"
       "b",
       "a" + r + "b", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"a sequence cut short by another byte", "\xE2\x82X", r + "X",
       "invalid utf-8 sequence of 2 bytes from index 0"},
      {"a sequence cut short by the end", "ok\xE2\x82", "ok" + r,
       "incomplete utf-8 byte sequence from index 2"},
      {"an overlong form", "\xC0\xAF", r + r, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"an encoded surrogate", "\xED\xA0\x80", r + r + r,
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r,
       "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) {
    // Cut short by X, the two-byte prefix counts as one subpart, so a single replacement appears
    // before X; cut short by the end of input, the fault is reported as incomplete instead.
    EXPECT_EQ(to_utf8_lossy(c.input), c.lossy) << c.name;
    const auto fault = find_utf8_fault(c.input);
    EXPECT_EQ(fault ? fault->to_string() : "", c.fault) << c.name;
  }
}

}  // namespace
}  // namespace zarvo
