// OcrError: the error of every text-recognition operation. The recognition engines sit below the
// infrastructure library, so they report this value and the processing job turns it into its own.
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <string>
#include <system_error>

namespace zarvo {

class OcrError {
 public:
  enum class Kind { Io, Json, Provider };

  // An operating-system I/O failure.
  static OcrError Io(std::error_code code);
  // A JSON reading or writing failure, with the reader's or writer's text.
  static OcrError Json(std::string text);
  // A failure reported by a recognition engine.
  static OcrError Provider(std::string text);

  // An empty provider error; result<T, OcrError>::error() needs a default value to exist.
  OcrError() = default;

  Kind kind() const { return kind_; }
  // The text after the kind's prefix.
  const std::string& detail() const { return detail_; }
  // "io error: {0}", "json error: {0}" or "ocr provider error: {0}".
  std::string message() const;

  bool operator==(const OcrError&) const = default;

 private:
  OcrError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_ = Kind::Provider;
  std::string detail_;
};

template <class T>
using OcrResult = boost::system::result<T, OcrError>;

// Lets result<T, OcrError>::value() report a misuse; callers test the result first.
[[noreturn]] void throw_exception_from_error(const OcrError& error,
                                             const boost::source_location& location);

}  // namespace zarvo
