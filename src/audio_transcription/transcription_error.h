// TranscriptionError: the one error value of a transcription engine, a kind and a message, and the
// result type every engine operation returns.
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <string>

namespace zarvo {

class TranscriptionError {
 public:
  enum class Kind { Unavailable, Failed, InvalidRequest, TemporarilyUnavailable };

  static TranscriptionError Unavailable(std::string message);
  static TranscriptionError Failed(std::string message);
  static TranscriptionError InvalidRequest(std::string message);
  static TranscriptionError TemporarilyUnavailable(std::string message);

  // An empty Failed error; result<T, TranscriptionError>::error() needs a default value.
  TranscriptionError() = default;

  Kind kind() const { return kind_; }
  // The engine's own message, without the kind's prefix.
  const std::string& message() const { return message_; }
  // The display text: the kind's fixed prefix followed by the message.
  std::string display_text() const;

  bool operator==(const TranscriptionError&) const = default;

 private:
  TranscriptionError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_ = Kind::Failed;
  std::string message_;
};

template <class T>
using TranscriptionResult = boost::system::result<T, TranscriptionError>;

// Lets result<T, TranscriptionError>::value() report a misuse; callers test the result first.
[[noreturn]] void throw_exception_from_error(const TranscriptionError& error,
                                             const boost::source_location& location);

}  // namespace zarvo
