// Message texts of AppInfraError, which callers show to users unchanged.
#include "app_infra/app_infra_error.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// Each message is pinned in full, including an empty message and a negative frame id, which is
// printed unchanged.
TEST(AppInfraError, MessagesSubstituteTheirPayloadIntoTheFixedTemplate) {
  struct Case {
    AppInfraError error;
    const char* expected;
  };
  // Wrapped SQL and I/O errors put their own prefix before the inner error's text. The I/O text
  // ends with the OS error number, as in "(os error 2)".
  const Case cases[] = {
      {AppInfraError::FrameNotFound(-1), "frame -1 was not found"},
      {AppInfraError::Message(""), ""},
      {AppInfraError::Plain("plain"), "plain"},
      {AppInfraError::UnsupportedSubject("ocr", "audio_segment"),
       "processor 'ocr' does not support subject type 'audio_segment'"},
      {AppInfraError::CaptureIndexEncryption("stored capture index key is empty"),
       "capture index encryption error: stored capture index key is empty"},
      {AppInfraError::ProcessingJobTransition(7, "queued", "done"),
       "processing job 7 cannot transition from 'queued' to 'done'"},
      {AppInfraError::ProcessingJobNotRunnable(9, "failed"),
       "processing job 9 is not runnable from status 'failed'"},
      {AppInfraError::InvalidFrameBatchTimestamp("x"), "invalid frame batch timestamp 'x'"},
      {AppInfraError::KeychainAccessDenied("-25293"),
       "Zarvo couldn't read your saved keys from the keychain (access denied: -25293). Grant "
       "keychain access and relaunch, or re-enter your key in Settings."},
      {AppInfraError::Sql(sql::SqlError::database(14, "unable to open database file")),
       "database error: error returned from database: (code: 14) unable to open database file"},
      {AppInfraError::Io(IoError::from_errno(2)),
       "failed to access app infrastructure files: No such file or directory (os error 2)"},
      {AppInfraError::WorkerStopped(), "cpu job worker stopped before returning a result"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.expected);
}

// The full sentence is not pinned: the test fixes its length at 47 characters and requires only
// one phrase within it.
TEST(AppInfraError, NoAsyncRuntimeIsOneSentenceOfFortySevenCharacters) {
  const std::string m = AppInfraError::NoAsyncRuntime().message();
  EXPECT_EQ(m.size(), 47u);
  EXPECT_NE(m.find("background jobs require"), std::string::npos);
}

// A wrapped error still gives back its inner error: sql_error keeps code 26, io_error keeps errno
// 13, and kind reports Sql.
TEST(AppInfraError, WrappedErrorsKeepTheUnderlyingErrorWhole) {
  const auto e = AppInfraError::Sql(sql::SqlError::database(26, "file is not a database"));
  ASSERT_NE(e.sql_error(), nullptr);
  EXPECT_EQ(e.sql_error()->code, 26);
  EXPECT_EQ(e.kind(), AppInfraError::Kind::Sql);
  EXPECT_EQ(AppInfraError::Io(IoError::from_errno(13)).io_error()->code.value(), 13);
}

}  // namespace
}  // namespace zarvo
