// AppInfraError: the single error value of the capture index storage, the search engine, the
// content processors and the broker. Every variant's message text is fixed and user-visible.
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "sql/sql_error.h"

namespace zarvo {

// An operating-system I/O failure with its display text.
struct IoError {
  std::error_code code;
  std::string message;

  // The error of `errno` (or of `code`), with the system's text for it.
  static IoError from_errno(int errno_value);
  static IoError from_code(std::error_code code);
  // An I/O error whose text is given, such as an invalid-input refusal.
  static IoError invalid_input(std::string message);
};

class AppInfraError {
 public:
  enum class Kind {
    Io,
    Sql,
    Migration,
    Json,
    WorkerPool,
    NoAsyncRuntime,
    WorkerStopped,
    BackgroundJobNotFound,
    InvalidBackgroundJobStatus,
    BackgroundJobTransition,
    FrameNotFound,
    AudioSegmentNotFound,
    InvalidFrameEquivalenceStatus,
    FrameBatchNotFound,
    ProcessingJobNotFound,
    ProcessingResultNotFound,
    InvalidProcessingJobStatus,
    ProcessingJobTransition,
    ProcessorNotRegistered,
    UnsupportedSubject,
    ProcessingJobNotRunnable,
    Ocr,
    AudioTranscription,
    AudioTranscriptionUnavailable,
    SpeakerAnalysis,
    Plain,
    InvalidFrameBatchStatus,
    FrameBatchTransition,
    InvalidFrameBatchTimestamp,
    InvalidSearchRequest,
    Message,
    CaptureIndexEncryption,
    AiProviderKeyStore,
    McpServerSecretStore,
    SecretVault,
    KeychainAccessDenied,
    FrameBatchOcrPending,
    FrameBatchEmpty,
    FrameBatchFinalize,
    RequestNeedsTooMuchWork,
    RequestNeedsTooMuchMemory,
  };

  // Wrapping variants keep the underlying error whole.
  static AppInfraError Io(IoError error);
  // A statement stopped by its work budget or by the engine's memory ceiling is not a database
  // fault but a request too large: it becomes RequestNeedsTooMuchWork or RequestNeedsTooMuchMemory,
  // whose messages ask the caller to narrow the request. Any other error is the Sql variant.
  static AppInfraError Sql(sql::SqlError error);
  static AppInfraError Migration(std::string error);
  static AppInfraError Json(std::string error);
  static AppInfraError WorkerPool(std::string error);

  static AppInfraError NoAsyncRuntime();
  static AppInfraError WorkerStopped();
  static AppInfraError BackgroundJobNotFound(std::int64_t id);
  static AppInfraError InvalidBackgroundJobStatus(std::string status);
  static AppInfraError BackgroundJobTransition(std::int64_t id, std::string from, std::string to);
  static AppInfraError FrameNotFound(std::int64_t id);
  static AppInfraError AudioSegmentNotFound(std::int64_t id);
  static AppInfraError InvalidFrameEquivalenceStatus(std::string status);
  static AppInfraError FrameBatchNotFound(std::int64_t id);
  static AppInfraError ProcessingJobNotFound(std::int64_t id);
  static AppInfraError ProcessingResultNotFound(std::int64_t id);
  static AppInfraError InvalidProcessingJobStatus(std::string status);
  static AppInfraError ProcessingJobTransition(std::int64_t id, std::string from, std::string to);
  static AppInfraError ProcessorNotRegistered(std::string processor);
  static AppInfraError UnsupportedSubject(std::string processor, std::string subject_type);
  static AppInfraError ProcessingJobNotRunnable(std::int64_t id, std::string status);
  static AppInfraError Ocr(std::string text);
  static AppInfraError AudioTranscription(std::string text);
  static AppInfraError AudioTranscriptionUnavailable(std::string text);
  static AppInfraError SpeakerAnalysis(std::string text);
  static AppInfraError Plain(std::string text);
  static AppInfraError InvalidFrameBatchStatus(std::string status);
  static AppInfraError FrameBatchTransition(std::int64_t id, std::string from, std::string to);
  static AppInfraError InvalidFrameBatchTimestamp(std::string text);
  static AppInfraError InvalidSearchRequest(std::string text);
  static AppInfraError Message(std::string text);
  static AppInfraError CaptureIndexEncryption(std::string text);
  static AppInfraError AiProviderKeyStore(std::string text);
  static AppInfraError McpServerSecretStore(std::string text);
  static AppInfraError SecretVault(std::string text);
  static AppInfraError KeychainAccessDenied(std::string text);
  static AppInfraError FrameBatchOcrPending(std::int64_t id);
  static AppInfraError FrameBatchEmpty(std::int64_t id);
  static AppInfraError FrameBatchFinalize(std::string text);

  // An empty Plain error; result<T, AppInfraError>::error() needs a default value to exist.
  AppInfraError() : kind_(Kind::Plain) {}

  Kind kind() const { return kind_; }
  // The display text, fixed per variant with the payload substituted.
  std::string message() const;

  // Payload access; each returns the empty value when the variant has no such field.
  const IoError* io_error() const { return io_ ? &*io_ : nullptr; }
  const sql::SqlError* sql_error() const { return sql_ ? &*sql_ : nullptr; }
  std::int64_t id() const { return id_; }
  // The variant's (first) text: the status, processor, or message payload.
  const std::string& text() const { return text_; }
  // Second and third texts: `from`/`to` of the transitions, `subject_type` of UnsupportedSubject.
  const std::string& second() const { return second_; }
  const std::string& third() const { return third_; }

 private:
  explicit AppInfraError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::int64_t id_ = 0;
  std::string text_;
  std::string second_;
  std::string third_;
  std::optional<IoError> io_;
  std::optional<sql::SqlError> sql_;
};

template <class T>
using AppResult = boost::system::result<T, AppInfraError>;

// `error` with `subject` and ": " put before its text when it is an Io error, so that the message
// names what could not be reached ("the key directory /k: No such file or directory (os error
// 2)"); any other variant is returned unchanged.
AppInfraError io_error_naming(std::string_view subject, AppInfraError error);

// `error` with ": " and `subject` put after its text when it is the engine's refusal to open the
// database file ("unable to open database file"), so that the message names the file that could
// not be opened; any other error is returned unchanged. The error stays an Sql error with its code.
AppInfraError unopened_database_naming(std::string_view subject, AppInfraError error);

// Lets boost::system::result<T, AppInfraError>::value() report a misuse; callers test the result
// before taking its value, so this only fires on a programming error.
[[noreturn]] void throw_exception_from_error(const AppInfraError& error,
                                             const boost::source_location& location);

}  // namespace zarvo
