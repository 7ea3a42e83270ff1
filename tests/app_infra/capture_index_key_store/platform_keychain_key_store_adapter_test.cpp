// The older key store against a fake security tool: a script that records its argv and standard
// input and answers as each case says.
#include "app_infra/capture_index_key_store/platform_keychain_key_store_adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_infra/capture_index_key_store/fake_key_stores.h"
#include "support/executable_script.h"
#include "support/temp_dir.h"

namespace zarvo::key_store {
namespace {

using key_store::testing::describe;
using zarvo::testing::read_file;
using zarvo::testing::TempDir;

// A fake tool in its own directory; `answer` is shell text run after the recording.
class FakeSecurityTool {
 public:
  // The recording part writes each argument on its own line to `argv`. When the first argument is
  // -i, it copies standard input to `stdin`. Then `answer` runs and decides the exit code and
  // output.
  explicit FakeSecurityTool(const std::string& answer) {
    const std::string record = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                               (dir_ / "argv").string() + "'\nif [ \"$1\" = -i ]; then cat > '" +
                               (dir_ / "stdin").string() + "'; fi\n";
    path_ = zarvo::testing::write_executable_script(dir_ / "security", record + answer);
  }
  const std::filesystem::path& path() const { return path_; }
  // The script writes `argv` on every run, so its presence shows whether the tool was started at
  // all.
  bool ran() const { return std::filesystem::exists(dir_ / "argv"); }
  std::string argv() const { return read_file(dir_ / "argv"); }
  std::string stdin_text() const { return read_file(dir_ / "stdin"); }

 private:
  TempDir dir_;
  std::filesystem::path path_;
};

// The argv expected for a load of zarvo-index-1, one argument per line.
const char kFindArgv[] =
    "find-generic-password\n-s\napp.zarvo.capture-index\n-a\nzarvo-index-1\n-w\n";

// Output is trimmed on both sides, as "  s3cret \n" becomes "s3cret". A non-zero exit means no key
// even when something was printed, and whitespace-only output is also no key.
TEST(PlatformKeychainCaptureIndexKeyStoreAdapter, LoadReadsTheToolsTrimmedOutput) {
  struct Case {
    const char* name;
    const char* answer;
    std::string expected;
  };
  const Case cases[] = {
      {"printed key, trimmed", "printf '  s3cret \\n'\n", "key:s3cret"},
      {"non-zero exit is no key, whatever was printed",
       "printf 'x'; echo 'could not be found' >&2; exit 44\n", "none"},
      {"blank output is no key", "printf ' \\n'\n", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSecurityTool tool(c.answer);
    PlatformKeychainCaptureIndexKeyStoreAdapter store(tool.path());
    EXPECT_EQ(describe(store.load_key("zarvo-index-1")), c.expected);
    EXPECT_EQ(tool.argv(), kFindArgv);
  }
}

// The tool gets only -i in argv, and the whole add command goes as one line on stdin with each
// value double-quoted. On refusal, the error carries the trimmed stderr.
TEST(PlatformKeychainCaptureIndexKeyStoreAdapter, StoreSendsOneQuotedLineOnStdinNeverInArgv) {
  struct Case {
    const char* name;
    const char* answer;
    std::string expected;
  };
  const Case cases[] = {
      {"tool accepts", "exit 0\n", "ok"},
      {"tool refuses: its trimmed stderr", "echo '  keychain locked ' >&2; exit 1\n",
       "error:capture index encryption error: keychain locked"},
  };
  const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSecurityTool tool(c.answer);
    PlatformKeychainCaptureIndexKeyStoreAdapter store(tool.path());
    EXPECT_EQ(describe(store.store_key("zarvo-index-1", key)), c.expected);
    EXPECT_EQ(tool.argv(), "-i\n");
    EXPECT_EQ(tool.stdin_text(),
              "add-generic-password -U -s \"app.zarvo.capture-index\" -a \"zarvo-index-1\" -w \"" +
                  key + "\"\n");
  }
}

// A double quote, backslash, LF or CR in either the account or the key is refused before the tool
// starts, so `ran()` stays false.
TEST(PlatformKeychainCaptureIndexKeyStoreAdapter, StoreRefusesQuoteBreakingValuesBeforeRunning) {
  struct Case {
    std::string account;
    std::string key;
  };
  const Case cases[] = {
      {"acct\"", "k"},  {"acct\\", "k"}, {"acct\n", "k"},  {"acct\r", "k"},
      {"acct", "k\"x"}, {"acct", "k\\"}, {"acct", "k\ny"}, {"acct", "k\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account + "|" + c.key);
    FakeSecurityTool tool("exit 0\n");
    PlatformKeychainCaptureIndexKeyStoreAdapter store(tool.path());
    EXPECT_EQ(describe(store.store_key(c.account, c.key)),
              "error:capture index encryption error: keychain command value contains characters "
              "unsafe for double-quoting");
    EXPECT_FALSE(tool.ran());
  }
}

// Delete passes service and account in argv. A non-zero exit turns the tool's stderr, without its
// newline, into the error.
TEST(PlatformKeychainCaptureIndexKeyStoreAdapter, DeleteNamesTheItemAndReportsTheToolsComplaint) {
  struct Case {
    const char* answer;
    std::string expected;
  };
  const Case cases[] = {
      {"exit 0\n", "ok"},
      {"printf 'item could not be found\\n' >&2; exit 44\n",
       "error:capture index encryption error: item could not be found"},
  };
  for (const Case& c : cases) {
    FakeSecurityTool tool(c.answer);
    PlatformKeychainCaptureIndexKeyStoreAdapter store(tool.path());
    EXPECT_EQ(describe(store.delete_key("zarvo-index-1")), c.expected);
    EXPECT_EQ(tool.argv(),
              "delete-generic-password\n-s\napp.zarvo.capture-index\n-a\nzarvo-index-1\n");
  }
}

// A tool that does not exist makes load, store and delete each fail with an Io error.
TEST(PlatformKeychainCaptureIndexKeyStoreAdapter, ToolThatCannotRunOrTalkIsAnIoErrorNotACrash) {
  TempDir dir;
  PlatformKeychainCaptureIndexKeyStoreAdapter missing(dir / "absent");
  for (const AppInfraError& error :
       {missing.load_key("acct").error(), missing.store_key("acct", "k").error(),
        missing.delete_key("acct").error()}) {
    EXPECT_EQ(error.kind(), AppInfraError::Kind::Io);
  }
  // A tool that quits without reading its input: the write may meet a closed pipe.
  const std::string body = "exec 0<&-\nexit 3\n";
  PlatformKeychainCaptureIndexKeyStoreAdapter early(
      zarvo::testing::write_executable_script(dir / "early", body));
  EXPECT_FALSE(early.store_key("acct", "k"));
}

// Every operation names the tool's path and the ZARVO_CAPTURE_INDEX_KEY_DIR setting that avoids
// it, followed by the OS error text.
TEST(PlatformKeychainCaptureIndexKeyStoreAdapter, MissingToolIsNamedWithTheSettingThatAvoidsIt) {
  TempDir dir;
  const auto tool = dir / "security";
  PlatformKeychainCaptureIndexKeyStoreAdapter missing(tool);
  const std::string expected =
      "failed to access app infrastructure files: cannot run the keychain tool " + tool.string() +
      " (used when ZARVO_CAPTURE_INDEX_KEY_DIR names no key directory): No such file or directory "
      "(os error 2)";
  for (const AppInfraError& error :
       {missing.load_key("acct").error(), missing.store_key("acct", "k").error(),
        missing.delete_key("acct").error()}) {
    EXPECT_EQ(error.message(), expected);
  }
}

}  // namespace
}  // namespace zarvo::key_store
