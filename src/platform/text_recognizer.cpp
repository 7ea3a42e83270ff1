// The stand-in for the Vision framework on a machine that has none.
#include "platform/text_recognizer.h"

#include <sys/utsname.h>

#include <stdexcept>

namespace zarvo::platform {

namespace {

// Every recognition fails with one fixed message; only the version query reaches the system.
class UnavailableTextRecognizer final : public TextRecognizer {
 public:
  TextRecognitionResult recognize(const GrayscaleImage&,
                                  const TextRecognitionSettings&) const override {
    return TextRecognitionFailure{
        "Apple Vision OCR failed: text recognition is not available on this platform"};
  }

  std::string operating_system_version() const override {
    utsname name{};
    // When uname fails, the version reads "unknown" rather than an error.
    if (uname(&name) != 0) return "unknown";
    // Kernel name and release, separated by one space.
    return std::string(name.sysname) + " " + name.release;
  }
};

}  // namespace

void throw_exception_from_error(const TextRecognitionFailure& failure,
                                const boost::source_location&) {
  // Reached when a failed result's value is taken without checking it; the failure's message
  // travels in the logic_error.
  throw std::logic_error("unchecked text recognition failure: " + failure.message);
}

std::shared_ptr<const TextRecognizer> system_text_recognizer() {
  return std::make_shared<const UnavailableTextRecognizer>();
}

}  // namespace zarvo::platform
