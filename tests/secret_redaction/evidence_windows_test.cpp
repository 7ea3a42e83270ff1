// Evidence windows: where they start and end (in characters, clipped to the text), how they
// merge, and what the label-anchored detectors see at a window's edges.
#include "secret_redaction/evidence_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "secret_redaction/redact_text.h"
#include "secret_redaction/token_samples.h"

namespace zarvo::secret_redaction {
namespace {

using namespace samples;

struct WindowCase {
  std::string name;
  std::string text;
  std::vector<EvidenceWindow> expected;
};

TEST(EvidenceWindows, WindowsReach257CharactersBackAnd256ForwardAndMergeWhenTouching) {
  const std::string e_acute = "\xC3\xA9";  // two bytes, one character
  const WindowCase cases[] = {
      {"no keyword", "plain words only", {}},
      {"keyword inside a longer word, clipped at both ends", "monkey business", {{0, 15}}},
      {"keyword at the start", "key" + repeat("x", 300), {{0, 259}}},
      {"keyword at the end, any letter case", repeat("x", 300) + "KEY", {{43, 303}}},
      {"multi-byte characters before the keyword", repeat(e_acute, 300) + "key", {{86, 603}}},
      {"multi-byte characters after the keyword", "key" + repeat(e_acute, 300), {{0, 515}}},
      {"touching windows merge", "key" + repeat("x", 513) + "key" + repeat("x", 300), {{0, 775}}},
      {"windows one character apart stay two",
       "key" + repeat("x", 514) + "key" + repeat("x", 300),
       {{0, 259}, {260, 776}}},
      {"an occurrence overlapping the previous one is not counted",
       "secretoken" + repeat("x", 300),
       {{0, 262}}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(evidence_windows(c.text), c.expected);
  }
}

struct RedactionCase {
  std::string name;
  std::string text;
  std::string expected;
};

TEST(EvidenceWindows, LabelAnchoredDetectorsSeeOnlyTheWindowAndTreatItsEdgesAsTextEnds) {
  const std::string pw = marker(SecretKind::PASSWORD);
  const std::string e_acute = "\xC3\xA9";
  const std::string spaces_240(240, ' ');
  const std::string spaces_247(247, ' ');
  const std::string spaces_249(249, ' ');
  const RedactionCase cases[] = {
      {"value inside the window is redacted whole", "password:" + spaces_240 + "Sup3rHidden", pw},
      {"value cut at the window's end leaves its tail in clear",
       "password:" + spaces_247 + "Sup3rHidden", pw + "den"},
      {"value starting too close to the window's end is not matched",
       "password:" + spaces_249 + "Sup3rHidden", "password:" + spaces_249 + "Sup3rHidden"},
      {"a later keyword extends the window over the whole value",
       "password:" + spaces_247 + "Sup3rHidden (key)", pw + " (key)"},
      {"a label at the window's first character starts a word after a letter",
       "x" + std::string("db") + std::string(255, ' ') + "password=Secr3tValue", "x" + pw},
      {"the same after a multi-byte letter",
       e_acute + "db" + std::string(255, ' ') + "password=Secr3tValue", e_acute + pw},
      {"one character further the label is outside the window",
       "xdb" + std::string(256, ' ') + "password=Secr3tValue", "xdb" + std::string(256, ' ') + pw},
      {"digits cut at the window's end end a word there", "otp:" + spaces_249 + digits(9),
       marker(SecretKind::AUTH_CODE) + "789"},
  };
  for (const RedactionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact_text(c.text).text, c.expected);
  }
}

}  // namespace
}  // namespace zarvo::secret_redaction
