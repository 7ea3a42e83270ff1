// capture-index.json: its exact bytes, the strict reader, and creation when missing.
#include "app_infra/capture_index_key_store/identity_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace zarvo::key_store {
namespace {

using zarvo::testing::read_file;
using zarvo::testing::TempDir;
using zarvo::testing::write_file;

// These are the exact bytes written when the generator fills the 16 id bytes with 0 through 15:
// "zarvo-index-" plus their lowercase hex. Keys come in the fixed order, with two-space indent and
// no final newline.
const char kWritten[] =
    "{\n  \"indexId\": \"zarvo-index-000102030405060708090a0b0c0d0e0f\",\n"
    "  \"encryptionSchemaVersion\": 1,\n  \"appId\": \"app.zarvo\"\n}";

TEST(IdentityFile, CreatedWithTwoSpaceIndentKeyOrderAndNoFinalNewline) {
  TempDir root;
  const auto path = root / "save/db/capture-index.json";
  int draws = 0;
  // The generator counts its calls and writes each byte's own index, so the created id is
  // predictable and every draw is visible in `draws`.
  const RandomBytes counting = [&](std::span<std::uint8_t> out) {
    ++draws;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
  };
  auto created = load_or_create_identity(path, counting);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(read_file(path), kWritten);
  EXPECT_EQ(created->index_id, "zarvo-index-000102030405060708090a0b0c0d0e0f");

  // The file is replaced with compact JSON holding other values. The second load must return those
  // values (version 7, appId "x"), and `draws` staying at 1 proves nothing new was generated.
  write_file(path,
             "{\"indexId\":\"zarvo-index-kept\",\"encryptionSchemaVersion\":7,\"appId\":\"x\"}");
  auto loaded = load_or_create_identity(path, counting);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (CaptureIndexIdentity{"zarvo-index-kept", 7, "x"}));
  EXPECT_EQ(draws, 1) << "an existing file is read, never replaced";
}

// A case with an empty `error` must parse to {"id", 1, "app"}; any other case must fail with
// exactly that message. Both an object and a three-element positional array are accepted. A
// repeated key at the top level is refused even when the key is unknown, while repeats inside a
// nested unknown value are skipped with it.
TEST(IdentityFile, ReaderAcceptsObjectOrTripleAndRefusesWhatIsAmbiguousOrIncomplete) {
  struct Case {
    const char* name;
    const char* text;
    std::string error;  // empty: reads as {"id", 1, "app"}
  };
  const Case cases[] = {
      {"plain object", R"({"indexId":"id","encryptionSchemaVersion":1,"appId":"app"})", ""},
      {"unknown keys ignored, nested repeats too",
       R"({"x":{"a":1,"a":2},"indexId":"id","encryptionSchemaVersion":1,"appId":"app","y":[]})",
       ""},
      {"three-element array", R"(["id",1,"app"])", ""},
      {"missing appId", R"({"indexId":"id","encryptionSchemaVersion":1})",
       "json error: missing field `appId`"},
      {"repeated key is not last-one-wins",
       R"({"indexId":"a","indexId":"id","encryptionSchemaVersion":1,"appId":"app"})",
       "json error: duplicate field `indexId`"},
      {"repeated unknown key",
       R"({"indexId":"id","z":1,"encryptionSchemaVersion":1,"appId":"app","z":2})",
       "json error: duplicate field `z`"},
      {"array of the wrong length", R"(["id",1])",
       "json error: invalid length 2, expected struct CaptureIndexIdentity with 3 elements"},
      {"not an object", R"("id")",
       "json error: invalid type: string \"id\", expected struct CaptureIndexIdentity"},
      {"negative version", R"({"indexId":"id","encryptionSchemaVersion":-1,"appId":"app"})",
       "json error: invalid value: integer `-1`, expected u32"},
      {"version past 32 bits",
       R"({"indexId":"id","encryptionSchemaVersion":4294967296,"appId":"app"})",
       "json error: invalid value: integer `4294967296`, expected u32"},
      {"version as text", R"({"indexId":"id","encryptionSchemaVersion":"1","appId":"app"})",
       "json error: invalid type: string \"1\", expected u32"},
      {"id not text", R"({"indexId":5,"encryptionSchemaVersion":1,"appId":"app"})",
       "json error: invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_identity(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed) << parsed.error().message();
      EXPECT_EQ(*parsed, (CaptureIndexIdentity{"id", 1, "app"}));
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().message(), c.error);
    }
  }
  // These are syntax failures: empty input, an unclosed object, and text after a complete value.
  // Only the Json kind is checked, not the message.
  for (const char* malformed : {"", "{", R"({"indexId":"id"} trailing)"}) {
    auto parsed = parse_identity(malformed);
    ASSERT_FALSE(parsed) << malformed;
    EXPECT_EQ(parsed.error().kind(), AppInfraError::Kind::Json);
  }
}

// The file is written by another program: nesting is bounded while it is read, so a deep file is
// refused instead of overflowing the stack (a million levels did).
TEST(IdentityFile, NestingPastTheLimitIsRefusedWhileReading) {
  // nested(n) is n opening brackets followed by n closing ones, for example nested(2) is "[[]]".
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  // with(u, id) puts `u` as the value of the unknown key "x" ahead of indexId, so depth is also
  // counted inside values the reader skips. With the outer object as one level, nested(127)
  // reaches 128 levels and is read, while nested(128) reaches 129 and is refused.
  const auto with = [](const std::string& unknown, const std::string& index_id) {
    return R"({"x":)" + unknown + R"(,"indexId":)" + index_id +
           R"(,"encryptionSchemaVersion":1,"appId":"app"})";
  };
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  };
  // A million levels are placed in a skipped key, in the indexId value and at the top. Each of
  // these must stop at the limit with the recursion message instead of descending.
  const Case cases[] = {
      {"unknown key at the limit", with(nested(127), R"("id")"), false},
      {"unknown key one level past", with(nested(128), R"("id")"), true},
      {"a million levels in an unknown key", with(nested(1'000'000), R"("id")"), true},
      {"a million levels in the id", with("0", nested(1'000'000)), true},
      {"a million levels at the top", nested(1'000'000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_identity(c.text);
    if (!c.refused) {
      ASSERT_TRUE(parsed) << parsed.error().message();
      EXPECT_EQ(*parsed, (CaptureIndexIdentity{"id", 1, "app"}));
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().message(), "json error: recursion limit exceeded");
    }
  }
}

// The 0xFF byte makes the file invalid UTF-8, and that is reported as an Io error, not as Json.
TEST(IdentityFile, FileThatIsNotTextIsAnIoError) {
  TempDir root;
  write_file(root / "capture-index.json", "{\"indexId\":\"\xFF\"}");
  auto loaded = load_or_create_identity(root / "capture-index.json");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), AppInfraError::Kind::Io);
}

// Only a single plain path component is accepted. "..hidden" passes because it merely starts with
// dots, while empty, ".", "..", any '/' and an embedded NUL are refused as encryption errors.
TEST(IdentityFile, IndexIdMustBeOnePlainFileNameComponent) {
  struct Case {
    std::string id;
    bool accepted;
  };
  const Case cases[] = {
      {"zarvo-index-0123456789abcdef0123456789abcdef", true},
      {"..hidden", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../escape", false},
      {"a/b", false},
      {"/abs", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto checked = check_index_id(c.id);
    EXPECT_EQ(static_cast<bool>(checked), c.accepted);
    if (!checked) {
      EXPECT_EQ(checked.error().kind(), AppInfraError::Kind::CaptureIndexEncryption);
    }
  }
}

}  // namespace
}  // namespace zarvo::key_store
