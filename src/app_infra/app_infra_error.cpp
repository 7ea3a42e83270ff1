// Message texts of AppInfraError. Each literal is the variant's user-visible message.
#include "app_infra/app_infra_error.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace zarvo {

IoError IoError::from_errno(int errno_value) {
  return from_code(std::error_code(errno_value, std::generic_category()));
}

// Only the generic and system categories get the " (os error N)" suffix; any other category keeps
// the bare message() text.
IoError IoError::from_code(std::error_code code) {
  std::string text = code.message();
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    text += " (os error " + std::to_string(code.value()) + ")";
  }
  return IoError{code, std::move(text)};
}

// Carries the invalid_argument code, but its text is the caller's message alone, with no os error
// suffix.
IoError IoError::invalid_input(std::string message) {
  return IoError{std::make_error_code(std::errc::invalid_argument), std::move(message)};
}

// Prefixes io->message, not the variant's text_, and keeps the original error code; the result
// goes through AppInfraError::Io so text_ is rebuilt from the prefixed message. Any non-Io error
// is returned unchanged.
AppInfraError io_error_naming(std::string_view subject, AppInfraError error) {
  const IoError* io = error.io_error();
  if (io == nullptr) return error;
  return AppInfraError::Io(IoError{io->code, std::string(subject) + ": " + io->message});
}

// Acts only on Sql errors for which is_cannot_open() holds; the rebuilt error goes back through
// AppInfraError::Sql, so it is classified again by that factory.
AppInfraError unopened_database_naming(std::string_view subject, AppInfraError error) {
  const sql::SqlError* sql = error.sql_error();
  if (sql == nullptr || !sql->is_cannot_open()) return error;
  return AppInfraError::Sql(
      sql::SqlError::database(sql->code, sql->message + ": " + std::string(subject)));
}

// The three macros differ only in payload: TEXT fills text_, ID fills id_, and TRANSITION fills
// id_ plus second_ and third_ as the from and to statuses; every field left unset keeps its
// default of 0 or empty.
#define ZARVO_TEXT_VARIANT(Name)                        \
  AppInfraError AppInfraError::Name(std::string text) { \
    AppInfraError e(Kind::Name);                        \
    e.text_ = std::move(text);                          \
    return e;                                           \
  }
#define ZARVO_ID_VARIANT(Name)                         \
  AppInfraError AppInfraError::Name(std::int64_t id) { \
    AppInfraError e(Kind::Name);                       \
    e.id_ = id;                                        \
    return e;                                          \
  }
#define ZARVO_TRANSITION_VARIANT(Name)                                                   \
  AppInfraError AppInfraError::Name(std::int64_t id, std::string from, std::string to) { \
    AppInfraError e(Kind::Name);                                                         \
    e.id_ = id;                                                                          \
    e.second_ = std::move(from);                                                         \
    e.third_ = std::move(to);                                                            \
    return e;                                                                            \
  }

// text_ is copied from error.message before error is moved into io_; reversing the two lines would
// copy a moved-from string.
AppInfraError AppInfraError::Io(IoError error) {
  AppInfraError e(Kind::Io);
  e.text_ = error.message;
  e.io_ = std::move(error);
  return e;
}

// As with Io, text_ takes error.to_string() before error is moved into sql_, so the original
// SqlError stays available through sql_error() even when the kind is remapped.
AppInfraError AppInfraError::Sql(sql::SqlError error) {
  Kind kind = Kind::Sql;
  // The two checks test different SqlErrorKind values, so at most one remapping applies; any other
  // kind stays Kind::Sql.
  if (error.kind == sql::SqlErrorKind::WorkBudgetSpent) kind = Kind::RequestNeedsTooMuchWork;
  if (error.kind == sql::SqlErrorKind::EngineMemoryRefused) kind = Kind::RequestNeedsTooMuchMemory;
  AppInfraError e(kind);
  e.text_ = error.to_string();
  e.sql_ = std::move(error);
  return e;
}

// Each line below defines one factory; its parameter goes to the field that message() reads for
// that kind.
ZARVO_TEXT_VARIANT(Migration)
ZARVO_TEXT_VARIANT(Json)
ZARVO_TEXT_VARIANT(WorkerPool)

AppInfraError AppInfraError::NoAsyncRuntime() { return AppInfraError(Kind::NoAsyncRuntime); }
// NoAsyncRuntime and WorkerStopped carry no payload; their messages are fixed texts.
AppInfraError AppInfraError::WorkerStopped() { return AppInfraError(Kind::WorkerStopped); }

ZARVO_ID_VARIANT(BackgroundJobNotFound)
ZARVO_TEXT_VARIANT(InvalidBackgroundJobStatus)
ZARVO_TRANSITION_VARIANT(BackgroundJobTransition)
ZARVO_ID_VARIANT(FrameNotFound)
ZARVO_ID_VARIANT(AudioSegmentNotFound)
ZARVO_TEXT_VARIANT(InvalidFrameEquivalenceStatus)
ZARVO_ID_VARIANT(FrameBatchNotFound)
ZARVO_ID_VARIANT(ProcessingJobNotFound)
ZARVO_ID_VARIANT(ProcessingResultNotFound)
ZARVO_TEXT_VARIANT(InvalidProcessingJobStatus)
ZARVO_TRANSITION_VARIANT(ProcessingJobTransition)
ZARVO_TEXT_VARIANT(ProcessorNotRegistered)

AppInfraError AppInfraError::UnsupportedSubject(std::string processor, std::string subject_type) {
  // The processor name goes in text_ and the subject type in second_, which is the order message()
  // reads them.
  AppInfraError e(Kind::UnsupportedSubject);
  e.text_ = std::move(processor);
  e.second_ = std::move(subject_type);
  return e;
}

// The status goes in text_, not second_ as in the transition variants, matching the
// ProcessingJobNotRunnable case of message().
AppInfraError AppInfraError::ProcessingJobNotRunnable(std::int64_t id, std::string status) {
  AppInfraError e(Kind::ProcessingJobNotRunnable);
  e.id_ = id;
  e.text_ = std::move(status);
  return e;
}

ZARVO_TEXT_VARIANT(Ocr)
ZARVO_TEXT_VARIANT(AudioTranscription)
ZARVO_TEXT_VARIANT(AudioTranscriptionUnavailable)
ZARVO_TEXT_VARIANT(SpeakerAnalysis)
ZARVO_TEXT_VARIANT(Plain)
ZARVO_TEXT_VARIANT(InvalidFrameBatchStatus)
ZARVO_TRANSITION_VARIANT(FrameBatchTransition)
ZARVO_TEXT_VARIANT(InvalidFrameBatchTimestamp)
ZARVO_TEXT_VARIANT(InvalidSearchRequest)
ZARVO_TEXT_VARIANT(Message)
ZARVO_TEXT_VARIANT(CaptureIndexEncryption)
ZARVO_TEXT_VARIANT(AiProviderKeyStore)
ZARVO_TEXT_VARIANT(McpServerSecretStore)
ZARVO_TEXT_VARIANT(SecretVault)
ZARVO_TEXT_VARIANT(KeychainAccessDenied)
ZARVO_ID_VARIANT(FrameBatchOcrPending)
ZARVO_ID_VARIANT(FrameBatchEmpty)
ZARVO_TEXT_VARIANT(FrameBatchFinalize)

#undef ZARVO_TEXT_VARIANT
#undef ZARVO_ID_VARIANT
#undef ZARVO_TRANSITION_VARIANT

std::string AppInfraError::message() const {
  // Formatted for every kind, including kinds that ignore it; for variants without an id it is
  // "0".
  const std::string id = std::to_string(id_);
  // Every Kind enumerator has a case below, so the final return only runs for a value outside the
  // enumeration.
  switch (kind_) {
    case Kind::Io:
      return "failed to access app infrastructure files: " + text_;
    case Kind::Sql:
      return "database error: " + text_;
    case Kind::Migration:
      return "database migration error: " + text_;
    case Kind::Json:
      return "json error: " + text_;
    case Kind::WorkerPool:
      return "failed to build the CPU worker pool: " + text_;
    case Kind::NoAsyncRuntime:
      return "background jobs require a running Asio runtime.";
    case Kind::WorkerStopped:
      return "cpu job worker stopped before returning a result";
    case Kind::BackgroundJobNotFound:
      return "background job " + id + " was not found";
    case Kind::InvalidBackgroundJobStatus:
      return "invalid background job status: " + text_;
    case Kind::BackgroundJobTransition:
      return "background job " + id + " cannot transition from '" + second_ + "' to '" + third_ +
             "'";
    case Kind::FrameNotFound:
      return "frame " + id + " was not found";
    case Kind::AudioSegmentNotFound:
      return "audio segment " + id + " was not found";
    case Kind::InvalidFrameEquivalenceStatus:
      return "invalid frame equivalence status: " + text_;
    case Kind::FrameBatchNotFound:
      return "frame batch " + id + " was not found";
    case Kind::ProcessingJobNotFound:
      return "processing job " + id + " was not found";
    case Kind::ProcessingResultNotFound:
      return "processing result " + id + " was not found";
    case Kind::InvalidProcessingJobStatus:
      return "invalid processing job status: " + text_;
    case Kind::ProcessingJobTransition:
      return "processing job " + id + " cannot transition from '" + second_ + "' to '" + third_ +
             "'";
    case Kind::ProcessorNotRegistered:
      return "processor backend is not registered for '" + text_ + "'";
    case Kind::UnsupportedSubject:
      return "processor '" + text_ + "' does not support subject type '" + second_ + "'";
    case Kind::ProcessingJobNotRunnable:
      return "processing job " + id + " is not runnable from status '" + text_ + "'";
    case Kind::Ocr:
      return "ocr engine error: " + text_;
    case Kind::AudioTranscription:
      return "audio transcription error: " + text_;
    case Kind::AudioTranscriptionUnavailable:
      return "audio transcription provider is temporarily unavailable: " + text_;
    case Kind::SpeakerAnalysis:
      return "speaker analysis error: " + text_;
    case Kind::Plain:
      // Plain and Message add no prefix, so a default-constructed AppInfraError yields an empty
      // message.
      return text_;
    case Kind::InvalidFrameBatchStatus:
      return "invalid frame batch status: " + text_;
    case Kind::FrameBatchTransition:
      return "frame batch " + id + " cannot transition from '" + second_ + "' to '" + third_ + "'";
    case Kind::InvalidFrameBatchTimestamp:
      return "invalid frame batch timestamp '" + text_ + "'";
    case Kind::InvalidSearchRequest:
      return "invalid search request: " + text_;
    case Kind::Message:
      return text_;
    case Kind::CaptureIndexEncryption:
      return "capture index encryption error: " + text_;
    case Kind::AiProviderKeyStore:
      return "ai provider key store error: " + text_;
    case Kind::McpServerSecretStore:
      return "mcp server secret store error: " + text_;
    case Kind::SecretVault:
      return "secret vault error: " + text_;
    case Kind::KeychainAccessDenied:
      return "Zarvo couldn't read your saved keys from the keychain (access denied: " + text_ +
             "). Grant keychain access and relaunch, or re-enter your key in Settings.";
    case Kind::FrameBatchOcrPending:
      return "frame batch " + id + " is not ready because OCR is still pending";
    case Kind::FrameBatchEmpty:
      return "frame batch " + id + " has no frames to finalize";
    // Both request-size messages ignore text_, although Sql() filled it with the engine's error
    // text; that text stays reachable through text() and sql_error().
    case Kind::RequestNeedsTooMuchWork:
      return "the request needs more work than allowed; narrow the query or its filters";
    case Kind::RequestNeedsTooMuchMemory:
      return "the request needs more memory than allowed; narrow the query or its filters";
    case Kind::FrameBatchFinalize:
      return "failed to finalize frame batch: " + text_;
  }
  // Returns text_ for a kind_ value that no case matches.
  return text_;
}

// Turns a value() call on a failed AppResult into a std::logic_error carrying the error's message;
// the source location is not used.
void throw_exception_from_error(const AppInfraError& error, const boost::source_location&) {
  throw std::logic_error("unchecked AppInfraError: " + error.message());
}

}  // namespace zarvo
