// The debug log: the line format, rotation at 1 MiB into five backups, and failures on stderr.
#include "capture_runtime/debug_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "capture_runtime/logging.h"
#include "support/temp_dir.h"

namespace zarvo::capture_runtime {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Each test configures the process-wide runtime and restores the initial state afterwards.
class DebugLogTest : public ::testing::Test {
 protected:
  // Logging setup is process-wide, so each test disables the log path and drops the sink; a sink
  // left in place would still capture a test's local vector after that test had returned.
  void TearDown() override {
    configure_debug_log(std::nullopt, false);
    logging::set_sink({});
  }
  TempDir dir_;
};

// Before configure_debug_log is called, a write still goes to the logging facade under the
// debug_log target but creates no file.
TEST_F(DebugLogTest, InitialStateAppendsNothingButStillEmitsTheFacadeRecord) {
  std::vector<std::string> records;
  logging::set_sink([&](const logging::Record& r) {
    records.push_back(std::string(r.target) + "|" + std::string(r.message));
  });
  write_debug_log_fmt("note {} of {}", 1, "x");
  EXPECT_EQ(records, std::vector<std::string>{"capture_runtime::debug_log|note 1 of x"});
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(DebugLogTest, LinesAreTimestampedInMillisecondsAndDirectoriesAreCreated) {
  const fs::path log = dir_ / "nested/dir/debug.log";
  configure_debug_log(log, true);
  write_debug_log_fmt("[app-infra] opened {}", "db");
  write_debug_log("second");
  const std::string text = read_file(log);
  // Thirteen digits match a millisecond count since the epoch; a count in seconds would have only
  // ten and fail the match.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d{13}\] \[app-infra\] opened db\n)"
                                                R"(\[\d{13}\] second\n)")))
      << text;
}

// With K = kDebugLogRotateBytes, an existing K - 100 bytes plus the 100-byte line comes to exactly
// K and is appended in place, while K - 99 plus 100 comes to K + 1, so the log rotates and the new
// file holds only the 100-byte line.
TEST_F(DebugLogTest, RotatesOnlyWhenTheAppendWouldPassOneMebibyte) {
  const fs::path log = dir_ / "d.log";
  configure_debug_log(log, true);
  const std::string line(99, 'x');  // 100 bytes with its line feed
  struct Case {
    std::uintmax_t existing;
    bool rotates;
  };
  for (const Case c :
       {Case{kDebugLogRotateBytes - 100, false}, Case{kDebugLogRotateBytes - 99, true}}) {
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    write_file(log, std::string(c.existing, 'o'));
    append_log_line_to_configured_path(line);
    EXPECT_EQ(fs::exists(dir_ / "d.log.1"), c.rotates) << c.existing;
    EXPECT_EQ(fs::file_size(log), c.rotates ? 100u : c.existing + 100);
  }
}

// Each backup moves up one number: the log becomes .1, .1 becomes .2, .2 becomes .3, the missing
// .3 leaves no .4, .4 becomes .5, and the old .5 is discarded.
TEST_F(DebugLogTest, RotationShiftsBackupsAndDropsTheOldest) {
  const fs::path log = dir_ / "d.log";
  configure_debug_log(log, true);
  for (int n = 1; n <= 5; ++n) write_file(dir_ / ("d.log." + std::to_string(n)), std::to_string(n));
  fs::remove(dir_ / "d.log.3");  // a missing backup does not stop the rotation
  write_file(log, std::string(kDebugLogRotateBytes, 'o'));
  append_log_line_to_configured_path("new");
  EXPECT_EQ(read_file(log), "new\n");
  EXPECT_EQ(fs::file_size(dir_ / "d.log.1"), kDebugLogRotateBytes);
  EXPECT_EQ(read_file(dir_ / "d.log.2"), "1");
  EXPECT_EQ(read_file(dir_ / "d.log.3"), "2");
  EXPECT_FALSE(fs::exists(dir_ / "d.log.4"));
  EXPECT_EQ(read_file(dir_ / "d.log.5"), "4");
}

// A failed write prints a timestamped line to stderr that names the path, followed by the OS
// error, and then returns normally rather than throwing or aborting.
TEST_F(DebugLogTest, FailureIsReportedOnStderrAndTheCallReturns) {
  write_file(dir_ / "file", "x");
  // "file" is a regular file, so no directory can be created beneath it.
  const fs::path log = dir_ / "file/sub/d.log";  // its directory cannot be created
  configure_debug_log(log, true);
  ::testing::internal::CaptureStderr();
  write_debug_log("lost");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_search(err, std::regex(R"(^\[\d+\] failed to append debug log to )")));
  EXPECT_NE(err.find(log.string() + ": "), std::string::npos) << err;
  EXPECT_NE(err.find("(os error 20)"), std::string::npos) << err;

  configure_debug_log(dir_.path(), true);  // a directory: the open fails, nothing rotates
  ::testing::internal::CaptureStderr();
  write_debug_log("lost");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Is a directory"), std::string::npos);
}

// The backup name adds ".N" to the whole file name, keeping the original extension; a path with no
// usable file name is refused with an error message.
TEST(DebugLogBackupPath, NamesTheNthBackupOrRefusesAPathWithoutFileName) {
  EXPECT_EQ(*backup_path("logs/app.log", 2), fs::path("logs/app.log.2"));
  EXPECT_EQ(*backup_path("app.log", 1), fs::path("app.log.1"));
  for (const char* p : {"/", "logs/.."}) {
    auto r = backup_path(p, 1);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().message, std::string("debug log path '") + p + "' has no file name");
  }
}

}  // namespace
}  // namespace zarvo::capture_runtime
