// The platform's text recognition over one 8-bit grayscale image: the text lines it finds, each as
// its best candidate with a box normalized to the image (lower-left origin).
#pragma once

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarvo::platform {

// One byte per pixel, rows top first and packed without gaps: pixels.size() == width * height.
struct GrayscaleImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

enum class TextRecognitionLevel { Fast, Accurate };

struct TextRecognitionSettings {
  TextRecognitionLevel level = TextRecognitionLevel::Fast;
  bool language_correction = false;
  std::vector<std::string> languages;  // recognition language identifiers, such as "en-US"
};

// The top candidate of one recognized line, as the platform gives it: text untrimmed, box not yet
// standardized (width and height may be negative).
struct RecognizedTextLine {
  std::string text;
  float confidence = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A failed recognition with its whole message, such as "Apple Vision OCR failed: ...".
struct TextRecognitionFailure {
  std::string message;
};

[[noreturn]] void throw_exception_from_error(const TextRecognitionFailure& failure,
                                             const boost::source_location& location);

using TextRecognitionResult =
    boost::system::result<std::vector<RecognizedTextLine>, TextRecognitionFailure>;

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;

  // Runs one recognition request over the whole image and blocks until it has finished. Lines
  // without a candidate are left out; the others come in the platform's order.
  virtual TextRecognitionResult recognize(const GrayscaleImage& image,
                                          const TextRecognitionSettings& settings) const = 0;
  // The running operating system's version, as the platform words it.
  virtual std::string operating_system_version() const = 0;
};

// The text recognition of this machine. The Vision framework exists only on macOS: here every
// request fails with "Apple Vision OCR failed: text recognition is not available on this
// platform".
std::shared_ptr<const TextRecognizer> system_text_recognizer();

}  // namespace zarvo::platform
