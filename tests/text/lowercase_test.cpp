// Full lowercasing: locale-independent, one character may become several, the final sigma rule
// holds, and ill-formed bytes read as U+FFFD.
#include "text/lowercase.h"

#include <gtest/gtest.h>

namespace zarvo::text {
namespace {

TEST(Lowercase, IsFullLocaleIndependentAndKnowsTheFinalSigma) {
  struct Case {
    const char* name;
    std::string text;
    std::string lowered;
  };
  const Case cases[] = {
      {"ASCII", "SAFARI", "safari"},
      {"one character becomes two", "\u0130", "i\u0307"},
      {"no Turkish dotless i in the root locale", "I", "i"},
      {"a capital sigma that ends a word is final", "\u039f\u0394\u039f\u03a3",
       "\u03bf\u03b4\u03bf\u03c2"},
      {"a capital sigma inside a word is not final", "\u03a3\u039f\u03a3\u039f",
       "\u03c3\u03bf\u03c3\u03bf"},
      {"a capital sigma alone is not final", "\u03a3", "\u03c3"},
      {"a word ends before a space", "\u039f\u03a3 \u039f\u03a3", "\u03bf\u03c2 \u03bf\u03c2"},
      {"a capital sigma after a space starts no word end", "\u039f\u0394\u039f\u03a3 \u03a3",
       "\u03bf\u03b4\u03bf\u03c2 \u03c3"},
      {"ill-formed bytes become U+FFFD", "a\xffZ", "a\ufffdz"},
      {"a truncated sequence is one U+FFFD", "\xE2\x82Z", "\ufffdz"},
      {"a NUL is kept", std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.text), c.lowered) << c.name;
}

// append_lowercase_alone adds to what out already holds (the leading "x" must survive) and applies
// no context rule. So a capital sigma takes the ordinary form, and a character that lowers to two
// still lands in full.
TEST(Lowercase, ACharacterAloneMeetsNoContextRule) {
  struct Case {
    char32_t c;
    std::string lowered;
  };
  const Case cases[] = {{U'A', "a"},         {U'7', "7"},   {0x03A3, "\u03c3"},
                        {0x0130, "i\u0307"}, {0x212A, "k"}, {0x4E2D, "\u4e2d"}};
  for (const auto& c : cases) {
    std::string out = "x";
    append_lowercase_alone(out, c.c);
    EXPECT_EQ(out, "x" + c.lowered) << static_cast<int>(c.c);
  }
}

}  // namespace
}  // namespace zarvo::text
