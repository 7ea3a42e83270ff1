// Word characters: letters and numbers of every script, and nothing else.
#include "text/alphanumeric.h"

#include <gtest/gtest.h>

namespace zarvo::text {
namespace {

TEST(Alphanumeric, LettersAndNumbersOfEveryScriptAndNothingElse) {
  const char32_t word[] = {U'a',
                           U'Z',
                           U'0',
                           0x00E9,
                           0x03A3,
                           0x4E2D,
                           0x0663 /* Arabic-Indic 3 */,
                           0x2167 /* Roman numeral 8 */,
                           0x00BD /* one half */,
                           0x0345};
  for (const char32_t c : word) EXPECT_TRUE(is_alphanumeric(c)) << static_cast<int>(c);
  const char32_t not_word[] = {U' ', U'_', U'-', U'\'', 0x00A0, 0x0301, 0x200B, 0xFFFD, 0x1F600};
  for (const char32_t c : not_word) EXPECT_FALSE(is_alphanumeric(c)) << static_cast<int>(c);
}

}  // namespace
}  // namespace zarvo::text
