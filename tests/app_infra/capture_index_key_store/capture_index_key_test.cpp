// The passphrase's PRAGMA quoting and the random hexadecimal texts of ids and keys.
#include "app_infra/capture_index_key_store/capture_index_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_infra/capture_index_key_store/random_hex.h"

namespace zarvo::key_store {
namespace {

TEST(CaptureIndexDatabaseKey, PragmaValueQuotesOnceAndDoublesEveryInnerQuote) {
  struct Case {
    std::string passphrase;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", "'abc'"},
      {"", "''"},
      {"a'b", "'a''b'"},
      {"''", "''''''"},
      {"x'); DROP TABLE t; --", "'x''); DROP TABLE t; --'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureIndexDatabaseKey(c.passphrase).sqlcipher_pragma_value(), c.expected);
  }
}

TEST(RandomHex, WritesEveryByteAsTwoLowercaseDigitsKeepingLeadingZeros) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{0x00, 0x0f, 0xa0, 0xff}, "000fa0ff"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, "0123456789abcdef"},
  };
  for (const Case& c : cases) {
    const RandomBytes source = [&](std::span<std::uint8_t> out) {
      ASSERT_EQ(out.size(), c.bytes.size());
      std::copy(c.bytes.begin(), c.bytes.end(), out.begin());
    };
    EXPECT_EQ(random_hex(c.bytes.size(), source), c.expected);
  }
}

TEST(RandomHex, SystemSourceGivesFreshLowercaseHexOfTwiceTheLength) {
  const std::string first = random_hex(16);
  const std::string second = random_hex(16);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  EXPECT_NE(first, second);
}

TEST(ResolvedCaptureIndexKey, AfterOpenActionRunsAtMostOnceAndKeyStaysAfterCopying) {
  int runs = 0;
  ResolvedCaptureIndexKey resolved(CaptureIndexDatabaseKey("k"), [&] { ++runs; });
  EXPECT_EQ(resolved.key(), CaptureIndexDatabaseKey("k"));
  EXPECT_EQ(resolved.key(), CaptureIndexDatabaseKey("k"));
  ASSERT_TRUE(resolved.has_after_open());
  resolved.take_after_open()();
  EXPECT_FALSE(resolved.has_after_open());
  EXPECT_FALSE(resolved.take_after_open());
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace zarvo::key_store
