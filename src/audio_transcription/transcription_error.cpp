// Display texts of the transcription error kinds.
#include "audio_transcription/transcription_error.h"

#include <stdexcept>

namespace zarvo {

// The constructor is private, so these factories are the only way to build an error with a message
// and a chosen kind.
TranscriptionError TranscriptionError::Unavailable(std::string message) {
  return TranscriptionError(Kind::Unavailable, std::move(message));
}

TranscriptionError TranscriptionError::Failed(std::string message) {
  return TranscriptionError(Kind::Failed, std::move(message));
}

TranscriptionError TranscriptionError::InvalidRequest(std::string message) {
  return TranscriptionError(Kind::InvalidRequest, std::move(message));
}

TranscriptionError TranscriptionError::TemporarilyUnavailable(std::string message) {
  return TranscriptionError(Kind::TemporarilyUnavailable, std::move(message));
}

// For example, Failed with message "timed out" displays as "audio transcription failed: timed
// out".
std::string TranscriptionError::display_text() const {
  switch (kind_) {
    case Kind::Unavailable:
      return "audio transcription provider is unavailable: " + message_;
    case Kind::Failed:
      return "audio transcription failed: " + message_;
    case Kind::InvalidRequest:
      return "invalid transcription request: " + message_;
    case Kind::TemporarilyUnavailable:
      return "audio transcription provider is temporarily unavailable: " + message_;
  }
  // Reached only for a kind value outside the four enumerators; it shows the bare message.
  return message_;
}

// The source location is not used. Any read of `value()` on an errored result ends here as a
// logic_error that carries the display text.
void throw_exception_from_error(const TranscriptionError& error, const boost::source_location&) {
  throw std::logic_error("unchecked transcription error: " + error.display_text());
}

}  // namespace zarvo
